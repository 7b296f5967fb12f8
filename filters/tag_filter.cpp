#include "filters/tag_filter.h"

#include <array>

#include "foundation/html/html_widgets.h"
#include "foundation/log/log.h"
#include "foundation/text/strings.h"

namespace kelp {

namespace {

// Elements whose end tag pages may leave out: deleting one whose end tag is missing removes
// the rest of the page.
constexpr std::array<std::string_view, 7> kOptionalEndTags = {"p", "li", "td", "tr", "option", "dt", "dd"};

bool has_optional_end_tag(std::string_view name) {
    for (std::string_view tag : kOptionalEndTags)
        if (name == tag) return true;
    return false;
}

}  // namespace

std::unique_ptr<Filter> TagFilter::create() { return std::make_unique<TagFilter>(); }

std::unique_ptr<Filter> TagFilter::clone() const { return std::make_unique<TagFilter>(*this); }

void TagFilter::reset() {
    Filter::reset();
    actions_.clear();
}

std::unique_ptr<HtmlFilterInstance> TagFilter::create_html_instance(RequestContext& context) const {
    if (!scope().applies(context.request_url())) return nullptr;
    return std::make_unique<TagHtmlInstance>(*this, context);
}

std::string TagFilter::settings_form() const {
    std::string rules;
    for (const auto& entry : actions_) rules += entry.second->describe() + "\r\n";
    return Filter::settings_form() + html_textarea("Tag actions", "tag_list", rules, 0, 52) + "<br>\r\n";
}

bool TagFilter::set(std::string_view key, std::string_view value) {
    if (key == "tag") {
        add_rule(value);
        return true;
    }
    if (key == "tag_list") {
        std::size_t at = 0;
        std::string line;
        while (next_line(value, at, line)) {
            const std::string rule = trim(line);
            if (!rule.empty()) add_rule(rule);
        }
        return true;
    }
    return Filter::set(key, value);
}

void TagFilter::add_rule(std::string_view rule) {
    std::unique_ptr<TagAction> action = parse_tag_rule(rule);
    if (!action) return;
    if (dynamic_cast<const DeleteTagAction*>(action.get()) && has_optional_end_tag(action->tag()))
        log_proxy().log(kLogWarning, "Tag Filter \"" + name() + "\": the rule \"" + action->describe() +
                                         "\" removes the rest of the page wherever a page leaves out the "
                                         "end tag of " + action->tag());
    actions_.add(std::move(action));
}

bool TagFilter::write_settings(Stream& stream) const {
    bool ok = Filter::write_settings(stream);
    for (const auto& entry : actions_) ok = write_setting(stream, "tag", entry.second->describe()) && ok;
    return ok;
}

TagHtmlInstance::TagHtmlInstance(const TagFilter& filter, RequestContext& context)
    : HtmlFilterInstance(&filter, &context), actions_(filter.actions()) {
    for (const auto& entry : actions_) passing_.look_at_tag(entry.first);
    set_passing(&passing_);
}

bool TagHtmlInstance::next_token(HtmlTokenPtr& out) {
    bool got;
    while ((got = read_token(out))) {
        if (!out || !apply_tag_actions(*out)) break;
        discard_token(out);
    }
    set_passing(actions_.deletion_count() > 0 ? nullptr : &passing_);
    return got;
}

const FilterRegistrar TagFilter::register_class(TagFilter::kTypeName, TagFilter::create);

}  // namespace kelp
