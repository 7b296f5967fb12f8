/*
 * Removes the element that follows an HTML comment naming a signature, and then what stands before
 * the comment that closes it. next_token hands out the opening comment after examine_comment has
 * marked a removal as pending; the next call runs it in finish_deletion, first remove_element,
 * then remove_to_closing_comment. Both look ahead with peek_token and hold what they read in the
 * output queue: clear_queue makes the removal final, and returning without it leaves the tokens to
 * the page.
 */
#include "filters/comment_signature_filter.h"

#include "filtering/chains/token_hold_back.h"
#include "foundation/text/strings.h"

namespace kelp {

namespace {

std::size_t skip_spaces(std::string_view text, std::size_t at) {
    while (at < text.size() && is_space(text[at])) ++at;
    return at;
}

// Passes over everything that is neither an ASCII letter nor a digit.
std::size_t skip_to_word(std::string_view text, std::size_t at) {
    while (at < text.size() && !is_alnum(text[at])) ++at;
    return at;
}

// Passes over the characters up to the next blank, then over the blanks.
std::size_t skip_word(std::string_view text, std::size_t at) {
    while (at < text.size() && !is_space(text[at])) ++at;
    return skip_spaces(text, at);
}

// The position must not pass the end of the text, or substr throws. Callers therefore add only the
// length of a word that word_at has found.
bool signature_at(std::string_view text, std::size_t at, const StringList& signatures, std::string& signature) {
    return signatures.find_at_start(text.substr(at), signature);
}

// The tags at which a removal always stops: the page's own structure.
bool is_document_tag(std::string_view name) { return name == "html" || name == "head" || name == "body"; }

// The elements whose region after a removed element is followed.
bool is_tracked_element(std::string_view name) {
    return name == "div" || name == "table" || name == "script" || name == "noscript" || name == "iframe";
}

// Valid only for a token whose is_comment() holds.
const std::string& comment_text(const HtmlToken& token) { return static_cast<const HtmlComment&>(token).text(); }

}  // namespace

std::unique_ptr<Filter> CommentSignatureFilter::create() { return std::make_unique<CommentSignatureFilter>(); }

std::unique_ptr<Filter> CommentSignatureFilter::clone() const {
    return std::make_unique<CommentSignatureFilter>(*this);
}

std::unique_ptr<SignatureFilterInstance> CommentSignatureFilter::make_html_instance(
    RequestContext& context) const {
    return std::make_unique<CommentSignatureHtmlInstance>(*this, context);
}

const FilterRegistrar CommentSignatureFilter::register_class(CommentSignatureFilter::kTypeName,
                                                             CommentSignatureFilter::create);

// The first test keeps the subtraction from wrapping, so a position past the end is simply no
// match. Only a letter after the word spoils it: "end" is found in "end2" but not in "ending".
bool word_at(std::string_view word, std::size_t position, std::string_view text) {
    if (position > text.size() || text.size() - position < word.size()) return false;
    if (!equal_ignore_case_n(text.substr(position), word, word.size())) return false;
    const std::size_t after = position + word.size();
    return after == text.size() || !is_alpha(text[after]);
}

// Accepts the signature as the first word if no "end" comes after it, or behind an opening word.
// With the signature "banner", " begin of top banner" goes from "begin" at 1 over "of" at 7 to
// "top" at 10, and skip_word then reaches "banner" at 14.
bool is_begin_comment(std::string_view text, const StringList& signatures, std::string& signature) {
    std::size_t at = skip_spaces(text, 0);
    if (at < text.size() && text[at] == '/') return false;
    at = skip_to_word(text, at);
    std::string found;
    if (signature_at(text, at, signatures, found) && find_ignore_case(text, at + found.size(), "end") == npos) {
        signature = std::move(found);
        return true;
    }
    if (!word_at("start", at, text) && !word_at("begin", at, text)) return false;
    at = skip_to_word(text, at + 5);
    if (word_at("of", at, text)) at = skip_to_word(text, at + 2);
    // One word may stand between the opening word and the signature.
    if (signature_at(text, at, signatures, found) ||
        signature_at(text, skip_word(text, at), signatures, found)) {
        signature = std::move(found);
        return true;
    }
    return false;
}

// Knows three forms, for the signature "banner": "/banner", "banner end" and "end of banner". A
// text with a slash that fails the first form goes on to the others, so "/end banner" closes too.
bool is_end_comment(std::string_view text, std::string_view signature) {
    std::size_t at = skip_spaces(text, 0);
    if (at < text.size() && text[at] == '/') {
        at = skip_to_word(text, at);
        if (word_at(signature, at, text)) return true;
    }
    at = skip_to_word(text, at);
    if (word_at(signature, at, text) && find_ignore_case(text, at + signature.size() + 1, "end") != npos)
        return true;
    if (!word_at("end", at, text)) return false;
    at = skip_to_word(text, at + 3);
    if (word_at("of", at, text)) at = skip_to_word(text, at + 2);
    return word_at(signature, at, text);
}

CommentSignatureHtmlInstance::CommentSignatureHtmlInstance(const SignatureFilter& filter, RequestContext& context)
    : SignatureFilterInstance(filter, context) {
    set_passing(&passing_tokens());
}

const PassingTokens& CommentSignatureHtmlInstance::passing_tokens() {
    static const PassingTokens passing = [] {
        PassingTokens tokens;
        tokens.look_at_comments();
        return tokens;
    }();
    return passing;
}

bool CommentSignatureHtmlInstance::next_token(HtmlTokenPtr& out) {
    if (deleting_ && finish_deletion(out)) return true;
    if (!read_token(out)) return false;
    if (out && out->is_comment()) examine_comment(static_cast<const HtmlComment&>(*out));
    return true;
}

void CommentSignatureHtmlInstance::examine_comment(const HtmlComment& comment) {
    std::string signature;
    if (!is_begin_comment(comment.text(), signatures(), signature)) return;
    set_matched_signature(std::move(signature));
    set_deleted_text(comment.text());
    log_deletion();
    deleting_ = true;
    // The passing set is in force only while no removal is pending; finish_deletion puts it back.
    set_passing(nullptr);
    queue_token(make_empty_text());
}

// The normal state is restored before the removal is tried, so each way out leaves the instance
// ready for the next comment. A token in out goes first, otherwise the first one held.
bool CommentSignatureHtmlInstance::finish_deletion(HtmlTokenPtr& out) {
    deleting_ = false;
    set_passing(&passing_tokens());
    bool after_script = false;
    if (remove_element(out, after_script)) remove_to_closing_comment(after_script, out);
    // With nothing held, the next token is examined as any other.
    return out || pop_queued(out);
}

// Ends in one of three ways. The element's end drops it with all that was held and returns true. A
// document tag, or a closing tag before an element has begun, drops what was held, goes to out and
// returns false. Otherwise the held tokens stay queued for the page.
bool CommentSignatureHtmlInstance::remove_element(HtmlTokenPtr& out, bool& after_script) {
    // What is removed waits in the output queue until the element has ended: a page whose
    // element does not end within the budget, or whose closing comment comes first, keeps it.
    HoldBackBudget budget;
    std::string element;
    std::size_t depth = 0;
    while (HtmlToken* next = peek_token()) {
        if (next->is_comment() && is_end_comment(comment_text(*next), matched_signature())) break;
        if (next->is_tag()) {
            const auto& tag = static_cast<const HtmlTag&>(*next);
            const std::string_view name = tag.name();
            if (is_document_tag(name)) {
                clear_queue();
                read_token(out);
                return false;
            }
            if (tag.is_start_tag()) {
                if (element.empty()) {
                    // A style element before the element goes with the texts, its end tag
                    // included, and the element after it is the one removed.
                    if (name != "style") {
                        element = name;
                        depth = 1;
                    }
                } else if (name == element) {
                    ++depth;
                }
            }
            if (tag.closes_element() && !(element.empty() && tag.form() == HtmlTag::end_form && name == "style")) {
                if (element.empty()) {
                    clear_queue();
                    read_token(out);
                    return false;
                }
                // The depth falls only on tags of the element's own name. For a div inside a div
                // it rises to 2, the inner end tag lowers it to 1, and the outer one finds 1 and
                // ends the removal.
                if (name == element && depth-- == 1) {
                    HtmlTokenPtr end;
                    read_token(end);
                    clear_queue();
                    after_script = element == "script";
                    return true;
                }
            }
        }
        HtmlTokenPtr token;
        read_token(token);
        // Counted before the move empties the pointer. The token that exceeds the budget is queued
        // as well, so none is lost.
        const bool within = budget.count(*token);
        queue_token(std::move(token));
        if (!within) break;
    }
    return false;
}

// Drops the held tokens when the closing comment is reached outside a tracked element; a comment
// that opens a signature, a document tag, the budget or max_scan makes it stop and keep them. The
// comment or tag that stops it is only peeked at, so a new opening comment can still start its own
// removal.
void CommentSignatureHtmlInstance::remove_to_closing_comment(bool after_script, HtmlTokenPtr& out) {
    // What stands between waits in the output queue.
    HoldBackBudget budget;
    std::string tracked;
    std::size_t depth = 0;
    bool noscript_removed = false;
    for (std::size_t seen = 0; seen < max_scan; ++seen) {
        HtmlToken* next = peek_token();
        if (!next) return;
        if (next->is_comment()) {
            const std::string& text = comment_text(*next);
            if (is_end_comment(text, matched_signature())) {
                if (!tracked.empty()) return;
                // The closing comment stays and passes on the next call.
                clear_queue();
                out = make_empty_text();
                return;
            }
            std::string signature;
            if (is_begin_comment(text, signatures(), signature)) return;
        } else if (next->is_tag()) {
            const auto& tag = static_cast<const HtmlTag&>(*next);
            const std::string_view name = tag.name();
            if (is_document_tag(name)) return;
            if (tag.is_start_tag()) {
                if (!tracked.empty()) {
                    if (name == tracked) ++depth;
                } else if (is_tracked_element(name)) {
                    tracked = name;
                    depth = 1;
                }
            }
            if (tag.closes_element() && !tracked.empty() && name == tracked && depth-- == 1) {
                // A noscript element after a removed script goes with it.
                const bool noscript = after_script && !noscript_removed && tracked == "noscript";
                tracked.clear();
                // Also drops what stood between the script and the noscript element, even if no
                // closing comment follows. The budget starts anew with the empty queue, and the
                // loop skips the read below because the end tag is already taken.
                if (noscript) {
                    noscript_removed = true;
                    HtmlTokenPtr end;
                    read_token(end);
                    clear_queue();
                    budget.clear();
                    continue;
                }
            }
        }
        HtmlTokenPtr token;
        read_token(token);
        const bool within = budget.count(*token);
        queue_token(std::move(token));
        if (!within) return;
    }
}

}  // namespace kelp
