// The request handler as the administration pages see it.
#pragma once

#include "engine/handler/admin_exchange.h"

namespace kelp {

class RequestHandler;

// Has no state besides the reference, so making one for each dispatch costs next to nothing.
// RequestHandler::dispatch_admin_request keeps it on the stack: a page must not hold on to it
// after the dispatch returns.
class HandlerAdminExchange : public AdminExchange {
public:
    explicit HandlerAdminExchange(RequestHandler& handler) : handler_(handler) {}

    const HttpRequest& request() const override;
    Url request_url() const override;
    std::string user_name() const override;
    const HostPort& client_address() const override;
    ProcessObjects& objects() const override;
    std::string absolute_admin_url(std::string_view text) const override;
    bool check_admin_access() override;
    bool read_request_body(std::string& out, std::size_t limit) override;
    bool drain_request_body() override;
    bool send_response(const HttpResponse& head, std::string_view body) override;
    bool send_response_head(const HttpResponse& head) override;
    // The handler's buffered client writer; bytes written here may stay in the buffer until it is
    // flushed.
    Stream& client_stream() override;
    bool send_page(std::string_view body, std::string_view content_type) override;
    bool send_error_page(int code, std::string_view message) override;
    bool send_redirect(std::string_view url) override;
    void serve_local_file() override;
    void finish(bool keep) override;

    // Constness ends at the adapter: a const exchange still gives a handler that can be changed.
    RequestHandler& handler() const { return handler_; }

private:
    // Not owned; the handler must outlive this object.
    RequestHandler& handler_;
};

}  // namespace kelp
