// The Blacklist: every request inside its scope (URLs and categories, users, times of the
// week: the common part of every filter) is blocked or redirected before anything is sent
// upstream. Its one setting of its own is the block action.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "filtering/core/block_action.h"
#include "filtering/core/filter.h"
#include "filtering/manager/filter_registrar.h"

namespace kelp {

class BlacklistFilter : public Filter {
public:
    static constexpr std::string_view kTypeName = "Blacklist";

    static std::unique_ptr<Filter> create();
    std::string_view type_name() const override { return kTypeName; }
    std::unique_ptr<Filter> clone() const override;
    // The base reset, and disconnect without URL.
    void reset() override;

    // An instance when the scope applies to the request URL.
    std::unique_ptr<HttpRequestFilterInstance> create_request_instance(
        RequestContext& context) const override;

    // The common form, then the block action ("Block mode", field "action").
    std::string settings_form() const override;
    // The common keys; "action" (the text form of a block action) and "redirect_to" (the
    // action's URL alone, from the editor form).
    bool set(std::string_view key, std::string_view value) override;
    // The common lines, then "action", the URL of a redirect inside it.
    bool write_settings(Stream& stream) const override;

    const BlockAction& action() const { return action_; }

    static const FilterRegistrar register_class;

private:
    BlockAction action_;
};

// Applies the copied action to the request at once: blocked, or redirected to the action's
// URL or to the null object that suits the request.
class BlacklistRequestInstance : public HttpRequestFilterInstance {
public:
    BlacklistRequestInstance(const BlacklistFilter& filter, RequestContext& context);
    void process(HttpRequest& request) override;

private:
    BlockAction action_;
};

}  // namespace kelp
