#include "filters/script_signature_filter.h"

#include "filtering/chains/token_hold_back.h"

namespace kelp {

std::unique_ptr<Filter> ScriptSignatureFilter::create() { return std::make_unique<ScriptSignatureFilter>(); }

std::unique_ptr<Filter> ScriptSignatureFilter::clone() const {
    return std::make_unique<ScriptSignatureFilter>(*this);
}

std::unique_ptr<SignatureFilterInstance> ScriptSignatureFilter::make_html_instance(
    RequestContext& context) const {
    return std::make_unique<ScriptSignatureHtmlInstance>(*this, context);
}

const FilterRegistrar ScriptSignatureFilter::register_class(ScriptSignatureFilter::kTypeName,
                                                            ScriptSignatureFilter::create);

bool ScriptSignatureHtmlInstance::next_token(HtmlTokenPtr& out) {
    if (!read_token(out)) return false;
    const HtmlTag* start = tag_named(out.get(), "script");
    if (!start || start->form() != HtmlTag::start_form) return true;

    // The script's content, up to its end tag.
    TokenHoldBack content;
    HtmlTokenPtr closing;
    bool found = false;
    while (HtmlToken* next = peek_token()) {
        if (next->is_tag()) {
            const HtmlTag* tag = tag_named(next, "script");
            if (!tag) break;
            if (tag->is_start_tag()) found = false;
            if (tag->closes_element()) read_token(closing);
            if (found) {
                content.clear();
                set_deleted_text(start->to_string());
                log_deletion();
                remove_noscript();
                queue_token_front(std::move(closing));
                return true;
            }
            break;
        }
        HtmlTokenPtr token;
        read_token(token);
        if (!found && token->is_text()) found = find_signature(static_cast<const HtmlText&>(*token).text());
        if (!content.hold(std::move(token))) break;
    }
    content.release_to(*this);
    queue_token(std::move(closing));
    return true;
}

void ScriptSignatureHtmlInstance::remove_noscript() {
    TokenHoldBack taken;
    HtmlToken* next = peek_token();
    if (next && next->is_text()) {
        HtmlTokenPtr text;
        read_token(text);
        taken.hold(std::move(text));
        next = peek_token();
    }
    const HtmlTag* noscript = tag_named(next, "noscript");
    if (noscript && noscript->is_start_tag()) {
        bool closed = false;
        do {
            HtmlTokenPtr token;
            read_token(token);
            const HtmlTag* tag = tag_named(token.get(), "noscript");
            closed = tag && tag->closes_element();
            if (!taken.hold(std::move(token))) break;
        } while (!closed && peek_token());
        if (closed) taken.clear();
    }
    taken.release_to(*this);
}

}  // namespace kelp
