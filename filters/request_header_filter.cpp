/*
 * Turns rule texts into an ordered list and applies that list to the headers of a request.
 * Settings reach add_rule, which parses and checks each text and puts a new list in place of the
 * old one; the saved settings and the form are written back from the same list. For a request in
 * scope, an instance takes a share of the current list and runs its rules one after another.
 * Changes to X-Forwarded-For are also noted as a property of the request context.
 */
#include "filters/request_header_filter.h"

#include "filters/random_header_values.h"
#include "foundation/html/html_widgets.h"
#include "foundation/log/log.h"
#include "foundation/text/strings.h"
#include "foundation/url/host_name.h"

namespace kelp {

namespace {

// Limits what follows the first colon, action word included: after "replace:" 991 characters are
// left for the value.
constexpr std::size_t kMaxRuleText = 999;
constexpr std::string_view kForwardedFor = "X-Forwarded-For";
constexpr std::string_view kForwardedForChanged = "x-forwarded-for-changed";
// The one host for which a replaced X-Forwarded-For leaves the proxy's own rule for the
// header in force.
constexpr std::string_view kIntranetHost = "intranet";

// The characters of an HTTP token, which a header name is.
bool is_token_char(char c) {
    return is_alnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The text with every byte below 0x20 shown as '?', for the log.
std::string printable(std::string_view text) {
    // The cast below matters where char is signed: without it bytes from 0x80 up would be negative
    // and become '?' too. Replacing CR and LF keeps a logged rule on one line.
    std::string shown(text);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    return shown;
}

bool is_header_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!is_token_char(c)) return false;
    return true;
}

}  // namespace

// Unknown words end as leave, and add_rule drops such rules, so a misspelt action has no effect on
// requests.
HeaderAction header_action_from_text(std::string_view word) {
    const std::string lower = to_lower(word);
    if (lower == "delete" || lower == "remove") return HeaderAction::remove;
    if (lower == "replace") return HeaderAction::replace;
    if (lower == "random" || lower == "randomize") return HeaderAction::randomize;
    return HeaderAction::leave;
}

// Gives one fixed word per action, which header_action_from_text reads back; a rule entered with
// "remove" is therefore saved as "delete".
std::string_view header_action_text(HeaderAction action) {
    switch (action) {
        case HeaderAction::remove: return "delete";
        case HeaderAction::replace: return "replace";
        case HeaderAction::randomize: return "random";
        case HeaderAction::leave: break;
    }
    return "leave";
}

std::string HeaderRule::to_text() const {
    std::string text = name + ":" + std::string(header_action_text(action));
    if (!value.empty()) text += ":" + value;
    return text;
}

HeaderRule parse_header_rule(std::string_view text) {
    HeaderRule rule;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return rule;
    rule.name = trim(text.substr(0, colon));
    const std::string_view rest = text.substr(colon + 1, kMaxRuleText);
    const std::size_t second = rest.find(':');
    if (second == std::string_view::npos) {
        rule.action = header_action_from_text(trim(rest));
    } else {
        rule.action = header_action_from_text(trim(rest.substr(0, second)));
        rule.value = trim(rest.substr(second + 1, kMaxRuleText));
    }
    return rule;
}

// The list pointer is never null, even with no rules, because the other methods dereference it
// without a check.
RequestHeaderFilter::RequestHeaderFilter() : rules_(std::make_shared<const HeaderRules>()) {}

std::unique_ptr<Filter> RequestHeaderFilter::create() { return std::make_unique<RequestHeaderFilter>(); }

// The copy shares the rule list with this filter until one of them gets a new list, which leaves
// the other's untouched.
std::unique_ptr<Filter> RequestHeaderFilter::clone() const {
    return std::make_unique<RequestHeaderFilter>(*this);
}

void RequestHeaderFilter::reset() {
    Filter::reset();
    rules_ = std::make_shared<const HeaderRules>();
}

std::unique_ptr<HttpRequestFilterInstance> RequestHeaderFilter::create_request_instance(
    RequestContext& context) const {
    if (!scope().applies(context.request_url())) return nullptr;
    // The instance holds its own share of the list, so rules changed later do not reach a request
    // already being filtered.
    return std::make_unique<RequestHeaderRequestInstance>(*this, context, rules_);
}

std::string RequestHeaderFilter::settings_form() const {
    return Filter::settings_form() + html_textarea("Header filters", "header_list", rules_text(), 0, 52) +
           "<br>\r\n";
}

// Both keys append. Giving the form's whole list back without a reset() first would therefore
// double the rules.
bool RequestHeaderFilter::set(std::string_view key, std::string_view value) {
    if (Filter::set(key, value)) return true;
    if (key == "header") {
        add_rule(value);
    } else if (key == "header_list") {
        std::size_t at = 0;
        std::string line;
        while (next_line(value, at, line)) add_rule(line);
    } else {
        return false;
    }
    return true;
}

void RequestHeaderFilter::add_rule(std::string_view text) {
    HeaderRule rule = parse_header_rule(text);
    // Checked before the name, so blank lines and rules that leave a header alone go without a
    // warning.
    if (rule.name.empty() || rule.action == HeaderAction::leave) return;
    // A name such as "X Y" fails here because of its blank; control characters and colons cannot
    // get into a stored name either.
    if (!is_header_name(rule.name)) {
        log_proxy().log(kLogWarning, "Request Header Filter \"" + printable(name()) + "\": \"" +
                                         printable(rule.name) + "\" is not a header name, rule \"" +
                                         printable(trim(text)) + "\" dropped");
        return;
    }
    // The list is copied and never changed in place, since running instances may be walking the
    // old one.
    auto changed = std::make_shared<HeaderRules>(*rules_);
    changed->push_back(std::move(rule));
    rules_ = std::move(changed);
}

bool RequestHeaderFilter::write_settings(Stream& stream) const {
    bool ok = Filter::write_settings(stream);
    // The write stands before "&& ok" so that the remaining rules are still written after one has
    // failed.
    for (const HeaderRule& rule : *rules_) ok = write_setting(stream, "header", rule.to_text()) && ok;
    return ok;
}

std::string RequestHeaderFilter::rules_text() const {
    std::string text;
    for (const HeaderRule& rule : *rules_) text += rule.to_text() + "\r\n";
    return text;
}

const FilterRegistrar RequestHeaderFilter::register_class(RequestHeaderFilter::kTypeName,
                                                          RequestHeaderFilter::create);

RequestHeaderRequestInstance::RequestHeaderRequestInstance(const RequestHeaderFilter& filter,
                                                           RequestContext& context,
                                                           std::shared_ptr<const HeaderRules> rules)
    : HttpRequestFilterInstance(&filter, &context), rules_(std::move(rules)) {}

// Each rule sees the headers as the rules before it left them: a delete followed by a replace of
// the same name removes the browser's header and then adds the new one.
void RequestHeaderRequestInstance::process(HttpRequest& request) {
    for (const HeaderRule& rule : *rules_) {
        // Asked anew for each rule, so a Referer that an earlier rule replaced is judged by its
        // new value.
        if (keeps_same_site(rule, request)) continue;
        switch (rule.action) {
            case HeaderAction::remove: remove(request, rule.name); break;
            case HeaderAction::replace: replace(request, rule.name, rule.value); break;
            case HeaderAction::randomize: randomize(request, rule.name); break;
            case HeaderAction::leave: break;
        }
    }
}

bool RequestHeaderRequestInstance::keeps_same_site(const HeaderRule& rule, const HttpRequest& request) const {
    // Without a Referer there is nothing to keep, and the rule goes on: a replace then adds one,
    // while delete and random do nothing.
    if (!equals_ignore_case(rule.name, "Referer") || !request.find_header("Referer")) return false;
    Url referer;
    referer.parse(request.header("Referer"), Url::authority_first);
    return same_base_domain(referer.host(), context().request_url().host());
}

void RequestHeaderRequestInstance::remove(HttpRequest& request, const std::string& name) {
    // An absent header is neither logged nor, for X-Forwarded-For, marked as changed.
    if (!request.find_header(name)) return;
    log_action("deleted header", name);
    request.remove_header(name);
    if (equals_ignore_case(name, kForwardedFor)) context().set_property(kForwardedForChanged, "true");
}

void RequestHeaderRequestInstance::replace(HttpRequest& request, const std::string& name,
                                           const std::string& value) {
    // The header must be looked up before set_header, or an added one would be logged as changed.
    log_action(request.find_header(name) ? "changed header" : "added header", name, "value", value);
    request.set_header(name, value);
    if (equals_ignore_case(name, kForwardedFor) && context().request_url().host() != kIntranetHost)
        context().set_property(kForwardedForChanged, "true");
}

// X-Forwarded-For and headers without a special case are added even when the browser sent none;
// Referer and User-Agent are only replaced. Going through replace gives the same logging and the
// same X-Forwarded-For mark as a fixed value.
void RequestHeaderRequestInstance::randomize(HttpRequest& request, const std::string& name) {
    RandomHeaderValues& random = random_header_values();
    if (equals_ignore_case(name, kForwardedFor)) {
        replace(request, name, random.address());
    } else if (equals_ignore_case(name, "Referer")) {
        if (request.find_header(name)) replace(request, name, random.referer());
    } else if (equals_ignore_case(name, "User-Agent")) {
        if (request.find_header(name)) replace(request, name, random.user_agent());
    } else {
        // This word is drawn afresh at every call, unlike the three values above, which are kept
        // for a run of uses.
        replace(request, name, random_word(3, 16));
    }
}

}  // namespace kelp
