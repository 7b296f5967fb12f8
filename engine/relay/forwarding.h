// The steps of a request handler that carry a transaction between the client and the
// upstream side (states 2 for requests not addressed to the proxy, 3, 4, 6 and 8), and the
// serving of files of the HTTP root directory.
#pragma once

#include <memory>


namespace kelp {

class RequestHandler;

// Forwards each request to its origin server or upstream proxy over the handler's upstream
// stream and relays the response. The bodies of filtered transactions pass the chains that
// the process's chain factory builds for them.
class Forwarding {
public:
    Forwarding() = default;
    virtual ~Forwarding();
    Forwarding(const Forwarding&) = delete;
    Forwarding& operator=(const Forwarding&) = delete;

    // State 2 for a request not addressed to the proxy: the FTP gateway for ftp URLs, else a
    // connection to the target; without one the 404 page and state 10.
    virtual void connect_or_gateway(RequestHandler& handler);
    // State 3, "Pumping request": the rewritten head and the body to the upstream side.
    virtual void pump_request(RequestHandler& handler);
    // State 4, "Reading response headers": the final response head, the keep flag of the
    // upstream stream and the content kind.
    virtual void read_response_headers(RequestHandler& handler);
    // State 6, "Pumping response": the body to the client, through the chains when the
    // transaction is filtered.
    virtual void pump_response(RequestHandler& handler);
    // State 8, "HTTP to FTP gateway".
    virtual void ftp_gateway(RequestHandler& handler);
    // A request addressed to the proxy that names no administration page: the file of the
    // HTTP root directory it names, or the 404 page.
    virtual void serve_local_file(RequestHandler& handler);

    // Makes the upstream stream's connection current for the target and the user, and
    // gives it the transaction's content category.
    bool connect_upstream(RequestHandler& handler);
    // Reads the response body to its end and drops it, for a step that answers the client
    // in its place; a body that ends in an error leaves the connection unkept.
    bool drain_response_body(RequestHandler& handler);

private:
    // The response relayed: state 0; else the upstream connection is not kept, state 9.
    void finish_response(RequestHandler& handler, bool relayed);
};

}  // namespace kelp
