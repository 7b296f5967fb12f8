// The steps of a request handler that carry a transaction between the client and the
// upstream side (processing a request not addressed to the proxy, pumping the request,
// reading the response headers, pumping the response, the HTTP to FTP gateway), and the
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

    // "Processing request" for a request not addressed to the proxy: the FTP gateway for ftp
    // URLs, else a connection to the target; without one the 404 page, then done.
    virtual void connect_or_gateway(RequestHandler& handler);
    // "Pumping request": the rewritten head and the body to the upstream side.
    virtual void pump_request(RequestHandler& handler);
    // "Reading response headers": the final response head, the keep flag of the
    // upstream stream and the content kind.
    virtual void read_response_headers(RequestHandler& handler);
    // "Pumping response": the body to the client, through the chains when the
    // transaction is filtered.
    virtual void pump_response(RequestHandler& handler);
    // "HTTP to FTP gateway".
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
    // No response head came: the server connection is aborted. A head that was refused (it
    // broke the rules) is logged and answered with the 500 page, which names the fault.
    void refuse_response(RequestHandler& handler);
    // The response relayed: the next request; else the upstream connection is not kept and is
    // aborted.
    void finish_response(RequestHandler& handler, bool relayed);
};

}  // namespace kelp
