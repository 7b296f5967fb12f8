/*
 * Empties scripts in which a signature is found, by reading ahead of the start tag that is about
 * to be handed on. At a script start tag, next_token has examine_script move the content into the
 * output queue while its texts are searched. Only the closing tag decides whether that queue is
 * dropped or left to pass, so the queue must hold nothing but what was read ahead for this script.
 */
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

ScriptSignatureHtmlInstance::ScriptSignatureHtmlInstance(const SignatureFilter& filter, RequestContext& context)
    : SignatureFilterInstance(filter, context) {
    // Built once and shared by the instances; being static it outlives them, which matters because
    // they are given only its address.
    static const PassingTokens passing = [] {
        PassingTokens tokens;
        tokens.look_at_tag("script");
        return tokens;
    }();
    set_passing(&passing);
}

bool ScriptSignatureHtmlInstance::next_token(HtmlTokenPtr& out) {
    if (!read_token(out)) return false;
    const HtmlTag* start = tag_named(out.get(), "script");
    if (start && start->form() == HtmlTag::start_form) examine_script(*start);
    return true;
}

void ScriptSignatureHtmlInstance::examine_script(const HtmlTag& start) {
    // The script's content waits in the output queue until its end tag comes.
    HoldBackBudget budget;
    bool found = false;
    while (HtmlToken* next = peek_token()) {
        if (next->is_tag()) {
            const HtmlTag* tag = tag_named(next, "script");
            if (!tag) break;
            // A second script start tag before an end tag cancels the find, so the unclosed script
            // passes as it was.
            if (tag->is_start_tag()) found = false;
            HtmlTokenPtr closing;
            if (tag->closes_element()) read_token(closing);
            if (!found) {
                queue_token(std::move(closing));
                break;
            }
            clear_queue();
            set_deleted_text(start.to_string());
            log_deletion();
            remove_noscript();
            // The end tag goes ahead of what remove_noscript may have queued and kept, such as a
            // text with no noscript after it.
            queue_token_front(std::move(closing));
            break;
        }
        HtmlTokenPtr token;
        read_token(token);
        if (!found && token->is_text()) found = find_signature(static_cast<const HtmlText&>(*token).text());
        const bool within = budget.count(*token);
        queue_token(std::move(token));
        if (!within) break;
    }
}

void ScriptSignatureHtmlInstance::remove_noscript() {
    HoldBackBudget budget;
    HtmlToken* next = peek_token();
    if (next && next->is_text()) {
        HtmlTokenPtr text;
        read_token(text);
        budget.count(*text);
        queue_token(std::move(text));
        next = peek_token();
    }
    const HtmlTag* noscript = tag_named(next, "noscript");
    if (!noscript || !noscript->is_start_tag()) return;
    do {
        HtmlTokenPtr token;
        read_token(token);
        const HtmlTag* tag = tag_named(token.get(), "noscript");
        // Nested noscript elements are not counted: the first closing tag drops the queue, and
        // with it the text read before the element.
        if (tag && tag->closes_element()) {
            clear_queue();
            return;
        }
        const bool within = budget.count(*token);
        queue_token(std::move(token));
        if (!within) return;
    } while (peek_token());
}

}  // namespace kelp
