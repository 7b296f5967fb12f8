// What a PICS label says about a transaction: the category it rates the page with, and
// the host that the rating is remembered for. A label may rate another site with "for";
// only a site under the request's own base domain takes the rating, so a page cannot
// give other sites a category. The detection stages hand every label they find here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/url/url.h"

namespace kelp {

class CategoryCache;
class RequestContext;

struct PicsRating {
    // The host that the category is cached for.
    std::string host;
    std::string category;
};

// The ratings of a label text sent with the request's response, in the order read.
std::vector<PicsRating> read_pics_label(const Url& request_url, std::string_view text);

// Applies a label text to the transaction: each rating makes its category the page's,
// goes into the cache and is logged at DEBUG as "PICS-label category: " + category.
void apply_pics_label(RequestContext& context, std::string_view text, CategoryCache& cache);
// The same on the process-wide category cache.
void apply_pics_label(RequestContext& context, std::string_view text);

}  // namespace kelp
