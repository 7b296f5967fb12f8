/*
 * Watches the token stream for meta tags and turns rating labels into a category for the page and
 * its host, while next_token returns what it read unchanged.
 */
#include "filtering/categories/category_detect_html.h"

#include <string>

#include "filtering/categories/category_cache.h"
#include "filtering/categories/pics_labels.h"
#include "filtering/html/html_tag.h"
#include "foundation/log/log.h"
#include "foundation/text/strings.h"

namespace kelp {

CategoryDetectHtmlInstance::CategoryDetectHtmlInstance(RequestContext& context, CategoryCache* cache)
    : HtmlFilterInstance(nullptr, &context), cache_(cache) {
    // Built once and shared by all instances. It is static because set_passing is given its
    // address, which must outlive them.
    static const PassingTokens passing = [] {
        PassingTokens tokens;
        tokens.look_at_tag("meta");
        return tokens;
    }();
    set_passing(&passing);
}

bool CategoryDetectHtmlInstance::next_token(HtmlTokenPtr& out) {
    if (!read_token(out)) return false;
    // A successful read may still leave out null, hence the test before the cast.
    if (out && out->is_tag()) {
        const auto& tag = static_cast<const HtmlTag&>(*out);
        if (tag.is_start_tag() && tag.name() == "meta") read_meta(tag);
    }
    return true;
}

void CategoryDetectHtmlInstance::read_meta(const HtmlTag& meta) {
    if (contains_ignore_case(meta.attribute("name"), "rating")) {
        const std::string content = meta.attribute("content");
        // A rating tag with other content ends here, without a look at its http-equiv.
        if (!contains_ignore_case(content, "mature") && !contains_ignore_case(content, "adult")) return;
        context().set_content_category(kAdult);
        // A host cached earlier keeps its category, although the page itself becomes Adult.
        cache().put(context().request_url().host(), kAdult);
        log_debug("Rating meta tag for mature content: " + std::string(kAdult));
        return;
    }
    if (equals_ignore_case(meta.attribute("http-equiv"), "PICS-Label"))
        apply_pics_label(context(), meta.attribute("content"), cache());
}

CategoryCache& CategoryDetectHtmlInstance::cache() { return cache_ ? *cache_ : category_cache(); }

}  // namespace kelp
