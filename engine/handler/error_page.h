// The HTML page that the proxy sends with its own error statuses.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelp {

// An error page is padded with lines of blanks until it is at least this long, so that
// browsers show it instead of a page of their own.
inline constexpr std::size_t kErrorPageMinimumSize = 8192;

// The reason shown for a status code: its status reason, or the message when the code has
// none (code 0), the message then being dropped.
struct ErrorPageTexts {
    std::string reason;
    std::string message;
};
ErrorPageTexts error_page_texts(int code, std::string_view message);

// "HTTP Error <code>: <reason>" with the reason escaped for HTML.
std::string error_page_title(int code, std::string_view reason);

// The whole page for a status code and a message (the message shown in bold when it is
// not empty, escaped for HTML), padded with lines of 60 blanks to at least
// kErrorPageMinimumSize bytes.
std::string error_page(int code, std::string_view message);

}  // namespace kelp
