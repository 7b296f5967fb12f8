// A filter instance of the request-head or the response-head stage: it looks at the
// message, may change its headers and URL in place, and may block or redirect.
#pragma once

#include "filtering/core/filter_instance.h"
#include "foundation/http/http_request.h"
#include "foundation/http/http_response.h"

namespace kelp {

template <typename Message>
class HttpFilterInstance : public FilterInstance {
public:
    using FilterInstance::FilterInstance;

    // The base passes the message unchanged.
    virtual void process(Message&) {}
};

using HttpRequestFilterInstance = HttpFilterInstance<HttpRequest>;
using HttpResponseFilterInstance = HttpFilterInstance<HttpResponse>;

}  // namespace kelp
