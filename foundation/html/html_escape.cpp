/*
 * Escapes text in one pass, so an '&' it has just written is not escaped again; text that is
 * already escaped changes once more, "&lt;" to "&amp;lt;".
 */
#include "foundation/html/html_escape.h"

namespace kelp {

std::string html_escape(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '"': result += "&quot;"; break;
            case '&': result += "&amp;"; break;
            case '\'': result += "&apos;"; break;
            case '<': result += "&lt;"; break;
            case '>': result += "&gt;"; break;
            default: result += c; break;
        }
    }
    return result;
}

}  // namespace kelp
