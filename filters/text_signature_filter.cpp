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

TextSignatureHtmlInstance::TextSignatureHtmlInstance(const SignatureFilter& filter, RequestContext& context)
    : SignatureFilterInstance(filter, context) {
    static const PassingTokens passing = [] {
        PassingTokens tokens;
        tokens.look_at_tag("table");
        tokens.look_at_tag("div");
        return tokens;
    }();
    set_passing(&passing);
}

bool TextSignatureHtmlInstance::next_token(HtmlTokenPtr& out) {
    if (!read_token(out)) return false;
    if (out && out->is_tag()) {
        const auto& tag = static_cast<const HtmlTag&>(*out);
        if (tag.form() == HtmlTag::start_form && is_table_or_div(tag.name())) examine_element(out);
    }
    return true;
}

void TextSignatureHtmlInstance::examine_element(HtmlTokenPtr& out) {
    // The start tag stays in out; the tokens after it wait in the output queue.
    const auto& start = static_cast<const HtmlTag&>(*out);
    const std::string_view element = start.name();
    std::size_t depth = 1;
    std::size_t texts = 0;
    bool found = false;
    HoldBackBudget budget;
    HtmlTokenPtr next;
    while (read_token(next)) {
        if (!next) continue;
        if (next->is_tag()) {
            const auto& tag = static_cast<const HtmlTag&>(*next);
            if (is_table_or_div(tag.name())) {
                const bool own = tag.name() == element;
                if (tag.is_start_tag()) {
                    if (!found) {
                        unread_token(std::move(next));
                        break;
                    }
                    if (own) ++depth;
                }
                if (tag.closes_element() && own && depth-- == 1) {
                    if (!found) {
                        queue_token(std::move(next));
                        break;
                    }
                    clear_queue();
                    set_deleted_text(start.to_string());
                    log_deletion();
                    out = make_empty_text();
                    break;
                }
            }
        } else if (next->is_text()) {
            const std::string& text = static_cast<const HtmlText&>(*next).text();
            if (++texts > max_texts || text.size() > max_text_length) {
                unread_token(std::move(next));
                break;
            }
            if (!found) found = find_signature(text);
        }
        const bool within = budget.count(*next);
        queue_token(std::move(next));
        if (!within) break;
    }
}

}  // namespace kelp
