// The steps of a request handler that carry a transaction between the client and the
// upstream side (states 2 for requests not addressed to the proxy, 3, 4, 6 and 8), and the
// serving of files of the HTTP root directory.
#pragma once

namespace kelp {

class RequestHandler;

// The default has no upstream side: a request that would be forwarded is answered as one
// to which no connection could be made (the request body drained, the 404 error page,
// state 10), and no file is served (404). Forwarding and relaying replace it.
class Forwarding {
public:
    Forwarding() = default;
    virtual ~Forwarding();
    Forwarding(const Forwarding&) = delete;
    Forwarding& operator=(const Forwarding&) = delete;

    // State 2 for a request not addressed to the proxy: the FTP gateway for ftp URLs,
    // else a connection to the target.
    virtual void connect_or_gateway(RequestHandler& handler);
    // State 3, "Pumping request".
    virtual void pump_request(RequestHandler& handler);
    // State 4, "Reading response headers".
    virtual void read_response_headers(RequestHandler& handler);
    // State 6, "Pumping response".
    virtual void pump_response(RequestHandler& handler);
    // State 8, "HTTP to FTP gateway".
    virtual void ftp_gateway(RequestHandler& handler);
    // A request addressed to the proxy that names no administration page: the file of the
    // HTTP root directory it names.
    virtual void serve_local_file(RequestHandler& handler);
};

}  // namespace kelp
