/*
 * Passes a non-empty PICS-Label header to apply_pics_label with the request context and the chosen
 * cache; otherwise nothing is touched.
 */
#include "filtering/categories/category_detect_header.h"

#include <string>

#include "filtering/categories/category_cache.h"
#include "filtering/categories/pics_labels.h"

namespace kelp {

void CategoryDetectHeaderInstance::process(HttpResponse& response) {
    const std::string label = response.header("PICS-Label");
    if (label.empty()) return;
    apply_pics_label(context(), label, cache_ ? *cache_ : category_cache());
}

}  // namespace kelp
