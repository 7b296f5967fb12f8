// Where a request handler hands a request addressed to the proxy itself: the
// administration pages and the built-in objects.
#pragma once

namespace kelp {

class RequestHandler;

// The default knows no administration page: every request goes to the files of the HTTP
// root directory (RequestHandler::serve_local_file). The administration dispatcher
// replaces it.
class AdminDispatcher {
public:
    AdminDispatcher() = default;
    virtual ~AdminDispatcher();
    AdminDispatcher(const AdminDispatcher&) = delete;
    AdminDispatcher& operator=(const AdminDispatcher&) = delete;

    // Answers the request and sets the handler's next state.
    virtual void dispatch(RequestHandler& handler);
};

}  // namespace kelp
