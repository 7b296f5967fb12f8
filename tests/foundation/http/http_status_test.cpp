// Reason texts of the proxy's own status lines.
#include <gtest/gtest.h>

#include <string>

#include "foundation/http/http_status.h"

using namespace kelp;

TEST(HttpStatus, ReasonTexts) {
    // 301 and 302 share one text. 201 and 503 are standard codes, yet they give "Unknown error"
    // just as -1 does, while 0 gives an empty text.
    const struct {
        int code;
        std::string text;
    } cases[] = {
        {0, ""},
        {100, "Continue"},
        {200, "OK"},
        {204, "No Content"},
        {301, "Moved"},
        {302, "Moved"},
        {304, "Not Modified"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {407, "Proxy Authentication Required"},
        {500, "Server Error"},
        {503, "Unknown error"},
        {201, "Unknown error"},
        {-1, "Unknown error"},
    };
    // Both functions have to give the same text for a code.
    for (const auto& c : cases) {
        EXPECT_EQ(status_text(c.code), c.text) << c.code;
        EXPECT_EQ(status_reason(c.code), c.text) << c.code;
    }
}
