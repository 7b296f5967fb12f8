/*
 * Maps status codes to fixed reason texts. The views point at string literals, so callers may keep
 * them; a code outside the table, such as 503, yields the default text, and 301 and 302 share one.
 */
#include "foundation/http/http_status.h"

namespace kelp {

std::string_view status_text(int code) {
    switch (code) {
        case 0: return "";
        case 100: return "Continue";
        case 200: return "OK";
        case 204: return "No Content";
        case 301: return "Moved";
        case 302: return "Moved";
        case 304: return "Not Modified";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 407: return "Proxy Authentication Required";
        case 413: return "Payload Too Large";
        case 500: return "Server Error";
        default: return "Unknown error";
    }
}

std::string_view status_reason(int code) { return status_text(code); }

}  // namespace kelp
