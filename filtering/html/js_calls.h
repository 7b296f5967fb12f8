// Questions the HTML filters ask of a small script: which URL it opens (and
// through which call, into which window), and whether it is one harmless call.
#pragma once

#include <string>
#include <string_view>

namespace kelp {

// "open", or a dotted name ending in ".open" (window.open, self.open).
bool is_open_call_name(std::string_view name);
// "showModelessDialog", or a dotted name ending in ".showModelessDialog".
bool is_modeless_dialog_call_name(std::string_view name);

// At least 4 characters, no blank, a "."; and, ignoring case, it begins with
// "http://" or "https://", ends with ".html", ".htm", ".php", ".pl" or ".asp",
// or contains ".php?", ".pl?" or ".asp?".
bool looks_like_url(std::string_view text);

// Looks through the script (a leading "javascript:" is skipped) for the URL it
// goes to: the last URL-like string, or the first argument of an open call,
// whose second argument, when a string, is the window name (target). The callee
// is the name called with the last string seen as its first argument. True when
// a URL was found; all three outputs are emptied first.
bool find_script_url(std::string_view script, std::string& callee, std::string& url, std::string& target);
// The same, but false at once unless the text is a "javascript:" text.
bool extract_javascript_url_call(std::string_view text, std::string& callee, std::string& url,
                                 std::string& target);

// The script is one call of alert (1 argument at most), print, history.back,
// history.go (1), close, focus or addbookmark (none), perhaps after "void" and
// perhaps followed by ";" and a short return ("return false;").
bool is_harmless_script(std::string_view script);

}  // namespace kelp
