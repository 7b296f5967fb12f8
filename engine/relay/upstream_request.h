// The request head as it goes to the upstream side: rewritten from the client's head for
// the origin server or the upstream proxy, then sent.
#pragma once

#include <string>

#include "foundation/http/http_request.h"
#include "foundation/net/host_port.h"
#include "foundation/streams/stream.h"
#include "foundation/url/url.h"

namespace kelp {

class HeaderTrace;

// What the rewriting needs to know beyond the head itself.
struct UpstreamRequestRules {
    // "Accept-Encoding" becomes "gzip, deflate"; else it is removed.
    bool accept_compressed = true;
    // "X-Forwarded-For" is removed; else the client's address is added to it.
    bool anonymize = false;
    // The connection leads to an upstream proxy: the request line keeps an absolute URL.
    bool via_proxy = false;
    // A filter has already rewritten "X-Forwarded-For": neither rule above applies to it.
    bool forwarded_for_changed = false;
    // A raw request filter may change the body's length: a body by length goes on chunked.
    bool body_may_change = false;
    // The client's dotted address.
    std::string client_host;
    // The absolute URL of the request, for a request line in origin form that goes to an
    // upstream proxy.
    Url request_url;
};

// The "Host" value that names the URL's server: the host, with ":port" when the port is
// not the scheme's default.
std::string host_header_for(const Url& url);

// Rewrites the client's request head for the upstream side: version 1.1, the hop-by-hop
// headers and those that "Connection" names removed, "Accept-Encoding" and "X-Forwarded-For" by the rules, "Host" from an
// absolute URL, the request line absolute for a proxy and in origin form for an origin
// server. A request body that the proxy may change in passing (a GET that carries one, a
// body whose content coding the body reader decodes, one that a filter may change) goes on
// chunked.
void prepare_upstream_request(HttpRequest& request, const UpstreamRequestRules& rules);

// Records the head in the trace, writes it to the server writer and flushes it. On failure
// logs ERROR "Error sending request headers to " + target.
bool send_request_headers(const HttpRequest& request, Stream& server_writer, const HostPort& target,
                          HeaderTrace& trace);

}  // namespace kelp
