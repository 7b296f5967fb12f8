/*
 * Ties a block action to the common part of a filter: a request whose URL the scope admits gets an
 * instance, and that instance applies the action when it processes the request. Settings are
 * offered to the base first and to the action only if the base does not take them.
 */
#include "filters/blacklist.h"

namespace kelp {

std::unique_ptr<Filter> BlacklistFilter::create() { return std::make_unique<BlacklistFilter>(); }

std::unique_ptr<Filter> BlacklistFilter::clone() const { return std::make_unique<BlacklistFilter>(*this); }

void BlacklistFilter::reset() {
    Filter::reset();
    action_ = BlockAction();
}

std::unique_ptr<HttpRequestFilterInstance> BlacklistFilter::create_request_instance(
    RequestContext& context) const {
    if (!scope().applies(context.request_url())) return nullptr;
    return std::make_unique<BlacklistRequestInstance>(*this, context);
}

std::string BlacklistFilter::settings_form() const {
    return Filter::settings_form() + block_action_form("Block mode", "action", action_);
}

bool BlacklistFilter::set(std::string_view key, std::string_view value) {
    return Filter::set(key, value) || action_.read_setting(key, value);
}

bool BlacklistFilter::write_settings(Stream& stream) const {
    // Kept in a variable so that the action line is attempted even when the common lines failed;
    // the result is true only if both succeeded.
    const bool common = Filter::write_settings(stream);
    return write_setting(stream, "action", action_.to_text()) && common;
}

const FilterRegistrar BlacklistFilter::register_class(BlacklistFilter::kTypeName, BlacklistFilter::create);

BlacklistRequestInstance::BlacklistRequestInstance(const BlacklistFilter& filter, RequestContext& context)
    : HttpRequestFilterInstance(&filter, &context), action_(filter.action()) {}

void BlacklistRequestInstance::process(HttpRequest&) { apply_action(action_); }

}  // namespace kelp
