#include "engine/relay/upstream_request.h"

#include "engine/traffic/header_trace.h"
#include "foundation/http/content_decoding.h"
#include "foundation/log/log.h"

namespace kelp {

namespace {

constexpr std::string_view kHopByHopHeaders[] = {"Proxy-Connection", "Proxy-Authorization",
                                                 "Connection", "Keep-Alive"};
constexpr std::string_view kLoopbackClient = "127.0.0.1";

// The body goes on in chunks, its length being the proxy's to tell.
void send_body_chunked(HttpRequest& request) {
    request.remove_header("Content-Length");
    request.set_header("Transfer-Encoding", "Chunked");
}

}  // namespace

std::string host_header_for(const Url& url) {
    std::string host = url.host();
    const int port = url.port();
    if (port != 0 && port != Url::default_port(url.scheme())) host += ":" + std::to_string(port);
    return host;
}

void prepare_upstream_request(HttpRequest& request, const UpstreamRequestRules& rules) {
    request.set_version(HttpVersion{1, 1});
    request.remove_connection_options();
    for (std::string_view name : kHopByHopHeaders) request.remove_header(name);

    if (rules.accept_compressed)
        request.set_header("Accept-Encoding", "gzip, deflate");
    else
        request.remove_header("Accept-Encoding");

    // The body reader hands on the body decoded, so the coding and the length the client
    // gave no longer describe it.
    if (is_decoded_coding(request.header("Content-Encoding"))) {
        request.remove_header("Content-Encoding");
        if (!request.header("Content-Length").empty()) send_body_chunked(request);
    }
    if (!request.header("Content-Length").empty() && (request.method() == "GET" || rules.body_may_change))
        send_body_chunked(request);

    // An absolute URL names the server: the origin judges the same host as the proxy did.
    const bool absolute = !request.url().host().empty();
    if (absolute) request.set_header("Host", host_header_for(request.url()));

    if (rules.via_proxy) {
        request.set_header("Proxy-Connection", "Keep-Alive");
        // A proxy needs the absolute URL also when the client sent the origin form.
        if (!absolute && !rules.request_url.host().empty())
            request.set_target(rules.request_url.to_text());
    } else if (absolute && !request.header("Host").empty()) {
        Url& url = request.url();
        url.to_origin_form();
        request.set_target(url.to_text());
    }

    if (!rules.forwarded_for_changed) {
        if (rules.anonymize)
            request.remove_header("X-Forwarded-For");
        else if (!rules.client_host.empty() && rules.client_host != kLoopbackClient)
            request.add_header("X-Forwarded-For", rules.client_host);
    }
}

bool send_request_headers(const HttpRequest& request, Stream& server_writer, const HostPort& target,
                          HeaderTrace& trace) {
    trace.write("Sent request", request);
    if (request.write_headers(server_writer) && server_writer.flush()) return true;
    log_error("Error sending request headers to " + target.to_string());
    return false;
}

}  // namespace kelp
