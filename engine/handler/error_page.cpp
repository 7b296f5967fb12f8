/*
 * Builds the HTML page for an error status as one string. The status code and message are first
 * sorted into a reason and an optional message, the reason becomes the title, and the title is
 * used twice, in the head and as the heading. Fixed markup goes around these, and blank lines
 * follow until the minimum size is reached.
 */
#include "engine/handler/error_page.h"

#include "foundation/html/html_escape.h"
#include "foundation/http/http_status.h"

namespace kelp {

namespace {

constexpr std::string_view kHeadAndStyle =
    "</title>\r\n</head>\r\n<style type=\"text/css\">\r\n<!--\r\nh1,h2,h3,h4 {\r\n"
    "font-family: arial;\r\nfont-weight: bold;\r\ncolor: red;\r\n}\r\nbody,td {\r\n"
    "font-family: arial;\r\ncolor: black;\r\n}\r\n--!>\r\n</style>\r\n<body>\r\n"
    "<table border=0 cellpadding=10 width=100%>\r\n<tr>\r\n<td valign=\"top\">\r\n<h2>";

constexpr std::string_view kExplanation =
    "The page you are looking for is currently unavailable.<br>\r\n"
    "The Web site might be experiencing technical difficulties,\r\n"
    "or you may need to adjust your browser settings.\r\n"
    "</td>\r\n</tr>\r\n</table>\r\n</body>\r\n</html>\r\n";

constexpr std::string_view kFillingLine =
    "                                                            \r\n";
static_assert(kFillingLine.size() == 62);

}  // namespace

ErrorPageTexts error_page_texts(int code, std::string_view message) {
    ErrorPageTexts texts{std::string(status_reason(code)), std::string(message)};
    // With code 0 and "Timed out" the reason becomes "Timed out" and the message is empty, so the
    // page doesn't show the text twice. The clear is needed because a moved-from string may hold
    // anything.
    if (texts.reason.empty()) {
        texts.reason = std::move(texts.message);
        texts.message.clear();
    }
    return texts;
}

std::string error_page_title(int code, std::string_view reason) {
    return "HTTP Error " + std::to_string(code) + ": " + html_escape(reason);
}

std::string error_page(int code, std::string_view message) {
    const ErrorPageTexts texts = error_page_texts(code, message);
    const std::string title = error_page_title(code, texts.reason);
    std::string page;
    // Padding adds 62 bytes at a time, so a page of 8191 bytes ends at 8253, still inside the
    // reserved 8254.
    page.reserve(kErrorPageMinimumSize + kFillingLine.size());
    page += "<html>\r\n<head>\r\n<title>";
    // Already escaped by error_page_title; escaping it again would show entities as text.
    page += title;
    page += kHeadAndStyle;
    page += title;
    page += "</h2>\r\n";
    if (!texts.message.empty()) {
        page += "<b>";
        page += html_escape(texts.message);
        page += "</b><br><br>\r\n";
    }
    page += kExplanation;
    while (page.size() < kErrorPageMinimumSize) page += kFillingLine;
    return page;
}

}  // namespace kelp
