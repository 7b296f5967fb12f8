// The Comment Signature Filter: pages often wrap an advertisement in a pair of comments
// that name its code ("begin of NAME" before, "end of NAME" after). When the name is one of
// the filter's signatures, the element after the opening comment goes, and so does
// everything up to the closing comment when it comes soon enough. Both comments stay.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "filtering/manager/filter_registrar.h"
#include "filters/signature_filter.h"

namespace kelp {

class CommentSignatureFilter : public SignatureFilter {
public:
    static constexpr std::string_view kTypeName = "Comment Signature Filter";

    static std::unique_ptr<Filter> create();
    std::string_view type_name() const override { return kTypeName; }
    std::unique_ptr<Filter> clone() const override;

    static const FilterRegistrar register_class;

protected:
    std::unique_ptr<SignatureFilterInstance> make_html_instance(RequestContext& context) const override;
};

// The word tests on a comment's text; letters compare ignoring case.
// The word stands at the position and no ASCII letter follows it.
bool word_at(std::string_view word, std::size_t position, std::string_view text);
// Whether the comment opens a signed region: it does not begin with "/", and at its first
// word a signature stands that no "end" follows, or the word "start" or "begin" stands
// there, then an optional "of", then the signature (one more word may come before it). The
// signature found is written to signature.
bool is_begin_comment(std::string_view text, const StringList& signatures, std::string& signature);
// Whether the comment closes the region of the signature: "/" and the signature, the
// signature followed somewhere by "end", or "end", an optional "of" and the signature.
bool is_end_comment(std::string_view text, std::string_view signature);

// After an opening comment, the first element that follows is removed, with the text,
// comments and style element before it, and then up to max_scan tokens are looked at for
// the closing comment: when it comes, everything between goes too. Whatever is held back is
// within the hold-back budget: past it, at the end of the page, or when the closing comment
// comes before the element has ended, the held tokens pass unchanged.
class CommentSignatureHtmlInstance : public SignatureFilterInstance {
public:
    static constexpr std::size_t max_scan = 80;

    // Texts and tags pass unchanged, but while a removal goes on.
    CommentSignatureHtmlInstance(const SignatureFilter& filter, RequestContext& context);

    bool next_token(HtmlTokenPtr& out) override;

private:
    // An opening comment starts a removal, which goes on at the next call.
    void examine_comment(const HtmlComment& comment);
    // The removal after an opening comment; true when out holds the answer, false when the
    // next token is to be examined as any other.
    bool finish_deletion(HtmlTokenPtr& out);
    // Removes the element after the opening comment; true when it was removed (after_script
    // tells whether it was a script) and the closing comment is to be looked for. Otherwise
    // out holds the answer, or is empty when the queue or the next token is to be given.
    bool remove_element(HtmlTokenPtr& out, bool& after_script);
    // Looks for the closing comment; out holds the answer, or is empty when the queue or
    // the next token is to be given.
    void remove_to_closing_comment(bool after_script, HtmlTokenPtr& out);
    // The tokens that pass while no removal goes on.
    static const PassingTokens& passing_tokens();

    bool deleting_ = false;
};

}  // namespace kelp
