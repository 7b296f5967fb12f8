// The Tag Filter: simple rules per tag name applied to HTML pages: strip an element's tags
// and keep its content, delete a whole element, set or remove an attribute (tag_action.h).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "filtering/chains/html_filter_instance.h"
#include "filtering/core/filter.h"
#include "filtering/manager/filter_registrar.h"
#include "filters/tag_action.h"

namespace kelp {

class TagFilter : public Filter {
public:
    static constexpr std::string_view kTypeName = "Tag Filter";

    static std::unique_ptr<Filter> create();
    std::string_view type_name() const override { return kTypeName; }
    // The common settings and clones of the rules.
    std::unique_ptr<Filter> clone() const override;
    // The common reset; the rules are dropped.
    void reset() override;

    // Null when the scope does not apply to the request URL.
    std::unique_ptr<HtmlFilterInstance> create_html_instance(RequestContext& context) const override;

    // The common form, then the rules' text forms one per line in the text area "tag_list".
    std::string settings_form() const override;
    // "tag": one rule; "tag_list": one rule per non-empty line; malformed rules are dropped.
    // A delete rule for an element whose end tag pages leave out logs a WARNING. Any other
    // key is a common one.
    bool set(std::string_view key, std::string_view value) override;
    // The common lines, then one "tag" line per rule in tag-name order.
    bool write_settings(Stream& stream) const override;

    const TagActionMap& actions() const { return actions_; }

    static const FilterRegistrar register_class;

private:
    void add_rule(std::string_view rule);

    TagActionMap actions_;
};

// Applies clones of the filter's rules to the tags of one page.
class TagHtmlInstance : public HtmlFilterInstance {
public:
    // Texts, comments and the tags that no rule names pass unchanged, but inside an element
    // that a delete rule removes.
    TagHtmlInstance(const TagFilter& filter, RequestContext& context);

    // The next token that the rules do not drop.
    bool next_token(HtmlTokenPtr& out) override;

    // Whether the rules drop the token: a tag when one of the rules of its name asks for it,
    // any token while a delete rule is inside the element it removes.
    bool apply_tag_actions(HtmlToken& token) {
        if (!token.is_tag()) return actions_.deletion_count() > 0;
        const bool drop = actions_.apply(static_cast<HtmlTag&>(token), *this);
        return drop || actions_.deletion_count() > 0;
    }

private:
    TagActionMap actions_;
    PassingTokens passing_;
};

}  // namespace kelp
