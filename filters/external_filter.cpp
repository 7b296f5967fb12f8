/*
 * Decides for each response whether the configured command takes part in the external-program
 * pipeline, and loads, saves and shows that command. The command enters through set, is tested
 * with the response and the scope in create_external_instance, and is copied into the instance
 * made there, so a later change of the setting does not reach that instance.
 */
#include "filters/external_filter.h"

#include "foundation/html/html_widgets.h"
#include "foundation/text/strings.h"

namespace kelp {

std::unique_ptr<Filter> ExternalFilter::create() { return std::make_unique<ExternalFilter>(); }

std::unique_ptr<Filter> ExternalFilter::clone() const { return std::make_unique<ExternalFilter>(*this); }

void ExternalFilter::reset() {
    Filter::reset();
    command_.clear();
}

std::unique_ptr<ExternalFilterInstance> ExternalFilter::create_external_instance(
    RequestContext& context) const {
    if (command_.empty()) return nullptr;
    // A prefix test: "Text/HTML; charset=utf-8" qualifies, "application/json" does not.
    if (!starts_with_ignore_case(context.response_content_type(), "text")) return nullptr;
    if (!scope().applies(context.request_url())) return nullptr;
    return std::make_unique<ExternalCommandInstance>(*this, context);
}

std::string ExternalFilter::settings_form() const {
    return Filter::settings_form() + html_text_input("Command line", "command", command_, 40, false) +
           "<br>\r\n";
}

bool ExternalFilter::set(std::string_view key, std::string_view value) {
    if (Filter::set(key, value)) return true;
    if (key != "command") return false;
    command_ = value;
    return true;
}

bool ExternalFilter::write_settings(Stream& stream) const {
    const bool common = Filter::write_settings(stream);
    // The command is written before common is looked at, so a failed common part does not keep it
    // from being written.
    return write_setting(stream, "command", command_) && common;
}

const FilterRegistrar ExternalFilter::register_class(ExternalFilter::kTypeName, ExternalFilter::create);

}  // namespace kelp
