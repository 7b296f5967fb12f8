#include "filters/text_signature_filter.h"

#include "filtering/chains/token_hold_back.h"

namespace kelp {

namespace {

bool is_table_or_div(std::string_view name) { return name == "table" || name == "div"; }

}  // namespace

std::unique_ptr<Filter> TextSignatureFilter::create() { return std::make_unique<TextSignatureFilter>(); }

std::unique_ptr<Filter> TextSignatureFilter::clone() const {
    return std::make_unique<TextSignatureFilter>(*this);
}

std::unique_ptr<SignatureFilterInstance> TextSignatureFilter::make_html_instance(
    RequestContext& context) const {
    return std::make_unique<TextSignatureHtmlInstance>(*this, context);
}

const FilterRegistrar TextSignatureFilter::register_class(TextSignatureFilter::kTypeName,
                                                          TextSignatureFilter::create);

bool TextSignatureHtmlInstance::next_token(HtmlTokenPtr& out) {
    if (!read_token(out)) return false;
    if (!out || !out->is_tag()) return true;
    const auto& start = static_cast<const HtmlTag&>(*out);
    if (start.form() != HtmlTag::start_form || !is_table_or_div(start.name())) return true;

    const std::string_view element = start.name();
    std::size_t depth = 1;
    std::size_t texts = 0;
    bool found = false;
    // The tokens after the start tag; the start tag stays in out.
    TokenHoldBack element_tokens;
    while (HtmlToken* next = peek_token()) {
        if (next->is_tag()) {
            const auto& tag = static_cast<const HtmlTag&>(*next);
            if (is_table_or_div(tag.name())) {
                const bool own = tag.name() == element;
                if (tag.is_start_tag()) {
                    if (!found) break;
                    if (own) ++depth;
                }
                if (tag.closes_element() && own && depth-- == 1) {
                    if (!found) {
                        HtmlTokenPtr end;
                        read_token(end);
                        element_tokens.hold(std::move(end));
                        break;
                    }
                    HtmlTokenPtr end;
                    read_token(end);
                    set_deleted_text(start.to_string());
                    element_tokens.clear();
                    log_deletion();
                    out = make_empty_text();
                    return true;
                }
            }
        } else if (next->is_text()) {
            const std::string& text = static_cast<const HtmlText&>(*next).text();
            if (++texts > max_texts || text.size() > max_text_length) break;
            if (!found) found = find_signature(text);
        }
        HtmlTokenPtr token;
        read_token(token);
        if (!element_tokens.hold(std::move(token))) break;
    }
    element_tokens.release_to(*this);
    return true;
}

}  // namespace kelp
