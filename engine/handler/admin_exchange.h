// What a page addressed to the proxy itself sees of its request, and how it answers:
// the request and its body, the access check, a page, a redirect or an error page, the
// files of the HTTP root directory, and the process's objects that the pages edit. The
// request handler implements it; the pages never see the handler itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/http/http_request.h"
#include "foundation/http/http_response.h"
#include "foundation/net/host_port.h"
#include "foundation/streams/stream.h"
#include "foundation/url/url.h"

namespace kelp {

class ProcessObjects;

class AdminExchange {
public:
    AdminExchange() = default;
    virtual ~AdminExchange() = default;
    AdminExchange(const AdminExchange&) = delete;
    AdminExchange& operator=(const AdminExchange&) = delete;

    // The request.
    virtual const HttpRequest& request() const = 0;
    // Its absolute URL.
    virtual Url request_url() const = 0;
    // The authenticated user of the connection; empty when none.
    virtual std::string user_name() const = 0;
    virtual const HostPort& client_address() const = 0;
    // The process's objects: the settings the pages show and edit.
    virtual ProcessObjects& objects() const = 0;
    // A path of the proxy's own pages made absolute with its own address; a text holding
    // "://" unchanged.
    virtual std::string absolute_admin_url(std::string_view text) const = 0;

    // Whether the client may administer; when not, the refusal or the challenge has been
    // sent and the exchange is finished.
    virtual bool check_admin_access() = 0;
    // Reads the whole request body into out, but keeps at most limit + 1 bytes of it (the
    // rest is read and dropped, within a bound); true when no error. A body is consumed
    // once.
    virtual bool read_request_body(std::string& out, std::size_t limit) = 0;
    // Reads the request body to its end and drops it.
    virtual bool drain_request_body() = 0;

    // Answers. Each writes a whole answer and flushes; true when it was sent.
    // The head as it stands, then the body.
    virtual bool send_response(const HttpResponse& head, std::string_view body) = 0;
    // The head alone; the page then writes its body through client_stream() and flushes
    // it. True when the head was sent.
    virtual bool send_response_head(const HttpResponse& head) = 0;
    // The client's side of the connection, for a body written in pieces.
    virtual Stream& client_stream() = 0;
    // A complete 200 page with "Expires", "Content-Length" and, when not empty,
    // "Content-Type".
    virtual bool send_page(std::string_view body, std::string_view content_type) = 0;
    // The HTML error page of a status code with an optional message.
    virtual bool send_error_page(int code, std::string_view message) = 0;
    // A 302 to the URL ("/" when empty).
    virtual bool send_redirect(std::string_view url) = 0;
    // The file of the HTTP root directory that the request URL names, or the 404 page;
    // finishes the exchange.
    virtual void serve_local_file() = 0;
    // Ends the exchange: the connection reads the next request when keep is true, else it
    // is closed.
    virtual void finish(bool keep) = 0;
};

}  // namespace kelp
