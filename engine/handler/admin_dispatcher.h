// Where a request handler hands a request addressed to the proxy itself: the
// administration pages and the built-in objects.
#pragma once

namespace kelp {

class AdminExchange;

// The default knows no administration page: every request goes to the files of the HTTP
// root directory. The administration dispatcher replaces it.
class AdminDispatcher {
public:
    AdminDispatcher() = default;
    virtual ~AdminDispatcher();
    AdminDispatcher(const AdminDispatcher&) = delete;
    AdminDispatcher& operator=(const AdminDispatcher&) = delete;

    // Answers the request and finishes the exchange.
    virtual void dispatch(AdminExchange& exchange);
};

}  // namespace kelp
