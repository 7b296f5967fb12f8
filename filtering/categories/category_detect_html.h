// The first member of every HTML chain: it hands every token on unchanged and reads the
// rating labels that a page carries in its meta tags. A meta tag whose name holds "rating"
// and whose content says "mature" or "adult" makes the page and its host "Adult"; a meta
// http-equiv "PICS-Label" is read like the response header of that name.
#pragma once

#include <string_view>

#include "filtering/chains/html_filter_instance.h"

namespace kelp {

class CategoryCache;
class HtmlTag;

class CategoryDetectHtmlInstance : public HtmlFilterInstance {
public:
    static constexpr std::string_view kAdult = "Adult";

    // Ratings go into cache, or into the process-wide category cache when null. Every token
    // but a meta tag passes unchanged.
    explicit CategoryDetectHtmlInstance(RequestContext& context, CategoryCache* cache = nullptr);

    bool next_token(HtmlTokenPtr& out) override;

private:
    void read_meta(const HtmlTag& meta);
    CategoryCache& cache();

    CategoryCache* cache_;
};

}  // namespace kelp
