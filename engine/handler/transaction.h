// What one request on a client connection is about, from its head to the end of its
// answer. The request handler replaces it whole when it reads the next request, so that
// nothing of one transaction is left over for the next.
#pragma once

#include <string>

#include "foundation/http/content_type.h"
#include "foundation/http/http_request.h"
#include "foundation/http/http_response.h"
#include "foundation/net/host_port.h"
#include "foundation/url/url.h"

namespace kelp {

struct Transaction {
    // The origin server, or the CONNECT target.
    HostPort target;
    // The absolute URL of the request, and the URL of its "Referer" (empty when none).
    Url request_url;
    Url referrer_url;
    // The client's request, and the upstream response (also the head of the proxy's own).
    HttpRequest request;
    HttpResponse response;
    // The content kind of the response as guessed from the URL, then as announced, and the
    // MIME text that goes with it.
    ContentType response_content_kind = content_type::any;
    std::string response_mime_type;
    // The request URL names the proxy itself.
    bool addressed_to_proxy = false;
    // The transaction passes the filter chains.
    bool filtering = false;
    // The request body has been read, drained or handed to a step that forwards it.
    bool request_body_consumed = false;
};

}  // namespace kelp
