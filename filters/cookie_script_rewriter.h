// The Cookie Filter's rewriting of scripts, over the JavaScript token stream.
//
// Delete mode: an assignment to document.cookie goes to the dummy property
// document.kelp_null_cookie, and a read of document.cookie (or of one of its members, such as
// document.cookie.split) reads an empty text; each change carries a comment that names the
// filter. Session mode: the right-hand side of an assignment to document.cookie is wrapped
// in a replace() call that takes the expires attribute out of the cookie text.
//
// A script that arrives in pieces can be rewritten piece by piece: safe_cut tells where the
// text read so far can be cut so that rewriting the two parts apart gives what rewriting
// the whole would.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelp {

enum class CookieMode {
    session = 0,
    remove = 1,
};

class CookieScriptRewriter {
public:
    // The filter name goes into the inserted comments ("*/" in it written as "* /").
    CookieScriptRewriter(CookieMode mode, std::string_view filter_name);

    // Rewrites the whole script text; true when anything changed.
    bool rewrite(std::string_view script);

    // The last text rewritten, changed or not.
    const std::string& text() const { return text_; }
    // The changes of the last rewrite in order: the replaced text and the new text.
    const std::vector<std::pair<std::string, std::string>>& changes() const { return changes_; }
    // The largest offset into the last script given, 0 for none, just after a line end
    // between tokens at which no rewrite is still undecided (one that would look further,
    // had the text gone on, lies wholly before it). Rewriting the text up to that offset
    // and the text after it apart gives the same as rewriting it whole.
    std::size_t safe_cut() const;

private:
    struct Token;
    class Scan;

    void rewrite_delete(Scan& scan);
    void rewrite_session(Scan& scan);

    CookieMode mode_;
    std::string name_;
    std::string text_;
    std::vector<std::pair<std::string, std::string>> changes_;
    std::vector<std::size_t> cuts_;
};

}  // namespace kelp
