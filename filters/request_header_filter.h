// The Request Header Filter: the headers that the browser sends are deleted, replaced, or
// replaced with random values so that a site cannot recognise the user (a random client
// address in X-Forwarded-For, a random Referer, a random browser name in User-Agent, random
// words elsewhere). Rules are written name:action[:value]; a rule for the Referer leaves a
// Referer alone that points to the same site as the request.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "filtering/core/filter.h"
#include "filtering/manager/filter_registrar.h"

namespace kelp {

enum class HeaderAction {
    leave = 0,
    remove = 1,
    replace = 2,
    randomize = 3,
};

// "leave"/"allow", "delete"/"remove", "replace", "random"/"randomize" in any case; any other
// word leaves.
HeaderAction header_action_from_text(std::string_view word);
// "leave", "delete", "replace", "random".
std::string_view header_action_text(HeaderAction action);

struct HeaderRule {
    std::string name;
    HeaderAction action = HeaderAction::leave;
    std::string value;

    // name + ":" + action word, then ":" + value when there is one.
    std::string to_text() const;
    bool operator==(const HeaderRule&) const = default;
};

// The rule of a text "name:action[:value]": name and action word trimmed, the value trimmed
// and at most 999 characters. A text without ':' gives a rule without name.
HeaderRule parse_header_rule(std::string_view text);

using HeaderRules = std::vector<HeaderRule>;

class RequestHeaderFilter : public Filter {
public:
    static constexpr std::string_view kTypeName = "Request Header Filter";

    RequestHeaderFilter();
    static std::unique_ptr<Filter> create();
    std::string_view type_name() const override { return kTypeName; }
    std::unique_ptr<Filter> clone() const override;
    // The base reset, and no rules.
    void reset() override;

    // An instance when the scope applies to the request URL.
    std::unique_ptr<HttpRequestFilterInstance> create_request_instance(
        RequestContext& context) const override;

    // The common form, then the text area "header_list" of the rules.
    std::string settings_form() const override;
    // The common keys; "header" (one rule, kept unless it leaves or has no name) and
    // "header_list" (one rule per line, added to those there are). A rule whose name is no
    // header name is dropped with a WARNING.
    bool set(std::string_view key, std::string_view value) override;
    // The common lines, then one "header" line per rule in order.
    bool write_settings(Stream& stream) const override;

    const HeaderRules& rules() const { return *rules_; }
    // The rules' texts, each ended by CR LF.
    std::string rules_text() const;

    static const FilterRegistrar register_class;

private:
    void add_rule(std::string_view text);

    // Shared with the instances made from this filter; a change makes a new list.
    std::shared_ptr<const HeaderRules> rules_;
};

// Applies the rules, in order, to the request's headers.
class RequestHeaderRequestInstance : public HttpRequestFilterInstance {
public:
    RequestHeaderRequestInstance(const RequestHeaderFilter& filter, RequestContext& context,
                                 std::shared_ptr<const HeaderRules> rules);
    void process(HttpRequest& request) override;

private:
    // A Referer rule leaves a Referer of the request's own site alone.
    bool keeps_same_site(const HeaderRule& rule, const HttpRequest& request) const;
    void remove(HttpRequest& request, const std::string& name);
    void replace(HttpRequest& request, const std::string& name, const std::string& value);
    void randomize(HttpRequest& request, const std::string& name);

    std::shared_ptr<const HeaderRules> rules_;
};

}  // namespace kelp
