/*
 * Learns the values that users submit in forms and writes learned or configured values into later
 * HTML pages. Two request instances, one for query parameters and one for url-encoded bodies,
 * store pairs in the FormCache under user and referrer. The HTML instance declares field names and
 * looks values up under user and request URL, so the two sides meet when a page's URL is the
 * referrer of its submission. It carries the form and select depth and the current select's wanted
 * value from token to token, so it depends on seeing the tags in document order.
 */
#include "filters/form_filler.h"

#include "foundation/html/html_escape.h"
#include "foundation/html/html_widgets.h"
#include "foundation/security/credential_masking.h"
#include "foundation/text/strings.h"
#include "foundation/url/parameter_list.h"

namespace kelp {

namespace {

constexpr std::string_view kFormContentType = "application/x-www-form-urlencoded";

// The tags the filling instance looks at; every other token passes it.
const PassingTokens& form_tags() {
    // Built once, on first use, and kept until the program ends, since the HTML instances are
    // given its address. A tag name that look_at handles must also be listed here, or its tokens
    // pass by unseen.
    static const PassingTokens tags = [] {
        PassingTokens looked_at;
        for (std::string_view name : {"form", "select", "input", "option"}) looked_at.look_at_tag(name);
        return looked_at;
    }();
    return tags;
}

// The attribute's value; empty for a bare name as for a missing attribute.
std::string value_of(const HtmlTag& tag, std::string_view name) {
    std::string value = tag.attribute(name);
    if (value == HtmlTag::no_value) value.clear();
    return value;
}

// Choosing a value in the markup does not fire the browser's change event, so the page's script
// would not learn of it. Selects and radio buttons with such a handler therefore keep the state
// the page gave them.
bool has_handler(const HtmlTag& tag) { return !value_of(tag, "onchange").empty(); }

}  // namespace

// The entries start as an empty map, not as a null pointer, because the other methods dereference
// entries_ without a test.
FormFillerFilter::FormFillerFilter()
    : entries_(std::make_shared<const FormStaticEntries>()), cache_(&form_cache()) {}

std::unique_ptr<Filter> FormFillerFilter::create() { return std::make_unique<FormFillerFilter>(); }

// The copy shares the entries map and the cache with this filter. A later change of entries in
// either one does not show in the other, since add_entry replaces the map.
std::unique_ptr<Filter> FormFillerFilter::clone() const { return std::make_unique<FormFillerFilter>(*this); }

void FormFillerFilter::reset() {
    Filter::reset();
    auto_ = false;
    // A new map is set instead of clearing the old one, which running instances may still be
    // reading. The choice of cache is left as it is.
    entries_ = std::make_shared<const FormStaticEntries>();
}

std::unique_ptr<HttpRequestFilterInstance> FormFillerFilter::create_request_instance(
    RequestContext& context) const {
    if (!auto_ || context.request_url().parameters().empty()) return nullptr;
    const Url referrer = context.referrer_url();
    // The referrer is the key that values are stored under; without its host there is no page to
    // learn for.
    if (referrer.host().empty() || !scope().applies(referrer)) return nullptr;
    return std::make_unique<FormFillerRequestInstance>(*this, context);
}

std::unique_ptr<RawFilterInstance> FormFillerFilter::create_raw_request_instance(RequestContext& context) const {
    // Only the beginning is compared, so a parameter such as "; charset=UTF-8" after the type does
    // no harm.
    if (!auto_ || !starts_with_ignore_case(context.request_content_type(), kFormContentType)) return nullptr;
    const Url referrer = context.referrer_url();
    if (referrer.host().empty() || !scope().applies(referrer)) return nullptr;
    return std::make_unique<FormFillerRawRequestInstance>(*this, context);
}

std::unique_ptr<HtmlFilterInstance> FormFillerFilter::create_html_instance(RequestContext& context) const {
    if ((!auto_ && entries_->empty()) || !scope().applies(context.request_url())) return nullptr;
    return std::make_unique<FormFillerHtmlInstance>(*this, context);
}

std::string FormFillerFilter::settings_form() const {
    return Filter::settings_form() + html_checkbox("Auto-learn", "auto", "true", auto_) + "<br><br>\r\n" +
           html_textarea("Static entries", "field_list", static_entries_text(), 0, 52) + "<br>\r\n";
}

bool FormFillerFilter::set(std::string_view key, std::string_view value) {
    if (Filter::set(key, value)) return true;
    if (key == "auto") {
        auto_ = parse_bool(value, false);
    } else if (key == "field") {
        add_entry(value);
    } else if (key == "field_list") {
        // The lines are added to the entries already present, and a line replaces only the entry
        // of the same name.
        std::size_t at = 0;
        std::string line;
        while (next_line(value, at, line)) {
            const std::string entry = trim(line);
            if (!entry.empty()) add_entry(entry);
        }
    } else {
        return false;
    }
    return true;
}

void FormFillerFilter::add_entry(std::string_view text) {
    // The first colon splits, and only the name is trimmed and lower-cased: "City: Oslo:N" gives
    // the name "city" and the value " Oslo:N", with its leading space. Without a colon, the whole
    // text is the name and the value is empty.
    const std::size_t colon = text.find(':');
    const std::string name = to_lower(trim(text.substr(0, colon)));
    const std::string_view value = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
    // The map is copied, changed and then swapped in, so instances that share the old one keep a
    // steady view of it.
    auto changed = std::make_shared<FormStaticEntries>(*entries_);
    (*changed)[name] = std::string(value);
    entries_ = std::move(changed);
}

bool FormFillerFilter::write_settings(Stream& stream) const {
    bool ok = Filter::write_settings(stream);
    // The write stands to the left of && here and in the loop, so one failed line does not stop
    // the later ones, yet the result stays false.
    ok = write_setting_bool(stream, "auto", auto_) && ok;
    for (const auto& [name, value] : *entries_) ok = write_setting(stream, "field", name + ":" + value) && ok;
    return ok;
}

std::string FormFillerFilter::static_entries_text() const {
    std::string text;
    for (const auto& [name, value] : *entries_) text += name + ":" + value + "\r\n";
    return text;
}

const FilterRegistrar FormFillerFilter::register_class(FormFillerFilter::kTypeName, FormFillerFilter::create);

FormFillerRequestInstance::FormFillerRequestInstance(const FormFillerFilter& filter, RequestContext& context)
    : HttpRequestFilterInstance(&filter, &context), cache_(filter.cache()) {}

void FormFillerRequestInstance::process(HttpRequest&) {
    const std::string user = user_name();
    const Url referrer = context().referrer_url();
    const Url submitted = context().request_url();
    for (const Parameter& parameter : submitted.parameters())
        cache_.set(user, referrer, parameter.name, parameter.value);
}

FormFillerRawRequestInstance::FormFillerRawRequestInstance(const FormFillerFilter& filter,
                                                           RequestContext& context)
    : BufferedRawFilterInstance(&filter, &context, kLimit), cache_(filter.cache()) {}

void FormFillerRawRequestInstance::transform() {
    std::string_view text = buffer();
    // A body longer than the limit is cut within its last pair: that pair is not learned.
    if (!complete()) {
        // A cut body "a=1&b=2&c=par" is shortened to "a=1&b=2". A cut body without any "&" is one
        // unfinished pair, so nothing of it is learned.
        const std::size_t last = text.rfind('&');
        text = last == std::string_view::npos ? std::string_view() : text.substr(0, last);
    }
    ParameterList pairs;
    pairs.parse(text);
    const std::string user = user_name();
    const Url referrer = context().referrer_url();
    for (const Parameter& pair : pairs) cache_.set(user, referrer, pair.name, pair.value);
}

FormFillerHtmlInstance::FormFillerHtmlInstance(const FormFillerFilter& filter, RequestContext& context)
    : HtmlFilterInstance(&filter, &context),
      cache_(filter.cache()),
      auto_(filter.auto_learn()),
      entries_(filter.shared_static_entries()),
      user_(context.user_name()),
      url_(context.request_url()) {
    set_passing(&form_tags());
}

bool FormFillerHtmlInstance::next_token(HtmlTokenPtr& out) {
    const bool got = read_token(out);
    // The tag is changed in place before the token is handed on. The test of is_tag() is what
    // makes the cast valid, and out may be null.
    if (out && out->is_tag()) look_at(static_cast<HtmlTag&>(*out));
    return got;
}

// Tag names count only as written in lower case.
void FormFillerHtmlInstance::look_at(HtmlTag& tag) {
    const std::string_view name = tag.written_name();
    if (tag.is_start_tag()) {
        if (name == "form")
            ++form_depth_;
        else if (name == "select")
            start_select(tag);
        else if (name == "input")
            fill_input(tag);
        else if (name == "option")
            select_option(tag);
    }
    // Closing is handled after opening, so a tag that does both raises the depth and lowers it
    // again. The tests for a positive depth absorb stray end tags: at -1, the next form would only
    // bring the depth to 0 and its inputs would be passed over.
    if (tag.closes_element()) {
        if (name == "form" && form_depth_ > 0) --form_depth_;
        if (name == "select" && select_depth_ > 0) --select_depth_;
    }
}

void FormFillerHtmlInstance::declare(const std::string& field) {
    if (auto_) cache_.declare_field(user_, url_, field);
}

void FormFillerHtmlInstance::start_select(const HtmlTag& tag) {
    ++select_depth_;
    select_name_ = value_of(tag, "name");
    if (!select_name_.empty()) declare(select_name_);
    // The wanted value is looked up last, only when the other conditions hold. It may be left over
    // from an earlier select otherwise, so it counts only while select_fill_ is true.
    select_fill_ = form_depth_ > 0 && !select_name_.empty() && !has_handler(tag) &&
                   lookup_value(select_name_, select_wanted_);
}

void FormFillerHtmlInstance::fill_input(HtmlTag& tag) {
    if (form_depth_ == 0) return;
    const std::string name = value_of(tag, "name");
    if (name.empty()) return;
    const std::string type = value_of(tag, "type");
    // An input without a type is a text input in HTML.
    const bool text = type.empty() || equals_ignore_case(type, "text");
    if (text) declare(name);
    const std::string value = value_of(tag, "value");
    // A value that the page itself supplies is kept. For a radio button it is not a default but
    // the choice the button stands for, so it is compared instead.
    if (!value.empty()) {
        if (equals_ignore_case(type, "radio")) check_radio(tag, name, value);
        return;
    }
    const bool password = equals_ignore_case(type, "password");
    std::string filled;
    // A static entry settles the matter even when the input's type rules it out: a checkbox with
    // such an entry stays unfilled, and no learned value is tried. Without one, only text inputs
    // go on to the learned values, so a password never does.
    const bool found = static_value(name, filled) ? (text || password) : (text && learned_value(name, filled));
    if (!found) return;
    const std::string before = logging() ? tag.to_string() : std::string();
    if (password && logging()) {
        // The log shows where a password went, never the password.
        tag.set_attribute("value", kMaskedCredentials, '"');
        const std::string shown = tag.to_string();
        tag.set_attribute("value", html_escape(filled), '"');
        log_change(before, tag, &shown);
        return;
    }
    tag.set_attribute("value", html_escape(filled), '"');
    log_change(before, tag);
}

void FormFillerHtmlInstance::check_radio(HtmlTag& tag, const std::string& name, const std::string& value) {
    // Declared before the handler is looked at, so a button that is not to be changed still has
    // its field declared.
    declare(name);
    std::string wanted;
    if (has_handler(tag) || !lookup_value(name, wanted)) return;
    const bool checked = tag.has_attribute("checked");
    // Acts only when the state is wrong: with "blue" wanted, a checked "red" loses its mark, an
    // unchecked "blue" gets one, and an unchecked "red" stays as it is. The comparison is exact,
    // including case.
    if (checked == (value == wanted)) return;
    const std::string before = logging() ? tag.to_string() : std::string();
    if (checked)
        tag.remove_attribute("checked");
    else
        tag.set_attribute("checked", HtmlTag::no_value, 0);
    log_change(before, tag);
}

// An option without a value attribute submits its text, which this does not compare: it is
// left as the page has it.
void FormFillerHtmlInstance::select_option(HtmlTag& tag) {
    // The depth is needed besides select_fill_, which stays set after its select has closed and
    // would otherwise touch options outside any select.
    if (select_depth_ == 0 || !select_fill_ || !tag.has_attribute("value")) return;
    const bool selected = tag.has_attribute("selected");
    if (selected == (value_of(tag, "value") == select_wanted_)) return;
    const std::string before = logging() ? tag.to_string() : std::string();
    if (selected)
        tag.remove_attribute("selected");
    else
        tag.set_attribute("selected", HtmlTag::no_value, 0);
    log_change(before, tag);
}

void FormFillerHtmlInstance::log_change(const std::string& before, const HtmlTag& tag,
                                        const std::string* shown) const {
    // Without logging the callers pass an empty before, which would look like a change.
    if (!logging()) return;
    const std::string after = shown ? *shown : tag.to_string();
    if (after != before) log_action("changed", before, "to", after);
}

bool FormFillerHtmlInstance::lookup_value(std::string_view field, std::string& value) const {
    return static_value(field, value) || learned_value(field, value);
}

bool FormFillerHtmlInstance::static_value(std::string_view field, std::string& value) const {
    if (entries_->empty()) return false;
    // The name is normalised just as add_entry does it, so a field " City " finds the entry
    // "city"; a different rule here would miss entries.
    const auto found = entries_->find(to_lower(trim(field)));
    if (found == entries_->end()) return false;
    value = found->second;
    return true;
}

bool FormFillerHtmlInstance::learned_value(std::string_view field, std::string& value) const {
    // The user and URL are those taken when the instance was made, the same pair that declare
    // uses.
    return auto_ && cache_.get(user_, url_, field, value);
}

}  // namespace kelp
