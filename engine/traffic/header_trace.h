// Where a request handler reports every message head it receives or sends, with a title
// such as "Received request" or "Sent response".
#pragma once

#include <string_view>

namespace kelp {

class HttpMessage;

// The default records nothing; the HTTP header trace replaces it.
class HeaderTrace {
public:
    HeaderTrace() = default;
    virtual ~HeaderTrace();
    HeaderTrace(const HeaderTrace&) = delete;
    HeaderTrace& operator=(const HeaderTrace&) = delete;

    virtual void write(std::string_view title, const HttpMessage& message);
};

}  // namespace kelp
