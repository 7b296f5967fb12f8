// The first member of every response-head chain: a "PICS-Label" header rates the page and,
// through the category cache, its host. The response passes unchanged; the stage never
// blocks or redirects.
#pragma once

#include "filtering/chains/http_filter_instance.h"

namespace kelp {

class CategoryCache;

class CategoryDetectHeaderInstance : public HttpResponseFilterInstance {
public:
    // Ratings go into cache, or into the process-wide category cache when null.
    explicit CategoryDetectHeaderInstance(RequestContext& context, CategoryCache* cache = nullptr)
        : HttpResponseFilterInstance(nullptr, &context), cache_(cache) {}

    void process(HttpResponse& response) override;

private:
    CategoryCache* cache_;
};

}  // namespace kelp
