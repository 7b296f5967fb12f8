#include "filters/signature_filter.h"

#include "foundation/html/html_widgets.h"

namespace kelp {

void SignatureFilter::reset() {
    Filter::reset();
    signatures_.clear();
}

std::string SignatureFilter::settings_form() const {
    return Filter::settings_form() + html_textarea("Strings", "string_list", signatures_.to_text(), 0, 52) +
           "<br>\r\n";
}

bool SignatureFilter::set(std::string_view key, std::string_view value) {
    if (Filter::set(key, value)) return true;
    if (key == "string") {
        signatures_.add(value);
    } else if (key == "string_list") {
        signatures_.add_lines(value);
    } else {
        return false;
    }
    return true;
}

bool SignatureFilter::write_settings(Stream& stream) const {
    bool ok = Filter::write_settings(stream);
    for (const std::string& signature : signatures_.entries()) ok = write_setting(stream, "string", signature) && ok;
    return ok;
}

std::unique_ptr<HtmlFilterInstance> SignatureFilter::create_html_instance(RequestContext& context) const {
    if (!scope().applies(context.request_url())) return nullptr;
    return make_html_instance(context);
}

bool SignatureFilterInstance::find_signature(std::string_view text) {
    return signatures_.find_in_text(text, matched_);
}

void SignatureFilterInstance::log_deletion() const { log_action("deleted", deleted_, "match", matched_); }

HtmlTokenPtr SignatureFilterInstance::make_empty_text() { return std::make_unique<HtmlText>(); }

}  // namespace kelp
