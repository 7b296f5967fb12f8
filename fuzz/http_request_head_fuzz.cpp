// Arbitrary bytes as a request from a client: the head is read one byte at a time and
// in one piece with the same result, a head that was read keeps to the limits and to
// the framing rules, is written back in a form that reads back the same, and its body
// reader ends.
#include <cstdint>
#include <string_view>

#include "foundation/http/http_request.h"
#include "foundation/text/strings.h"
#include "fuzz/http_head_support.h"

using namespace kelp;

namespace {

constexpr const char* kTarget = "http_request_head";

fuzz::HeadReading read_request(HttpRequest& request, std::string_view input, bool trickle) {
    return fuzz::read_head(request, input, trickle,
                           [&request](Stream& connection) { return request.body_reader(connection); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    HttpRequest whole;
    const fuzz::HeadReading first = read_request(whole, input, false);
    HttpRequest trickled;
    const fuzz::HeadReading second = read_request(trickled, input, true);
    fuzz::check(first.ok == second.ok && first.error == second.error, kTarget,
                "result depends on how the bytes arrive", input);
    if (!first.ok) return 0;
    fuzz::check(first.written == second.written && first.body == second.body &&
                    first.body_error == second.body_error,
                kTarget, "head or body depends on how the bytes arrive", input);
    fuzz::check_head(whole, first, kTarget, input);

    // A request's framing is never ambiguous.
    if (const HeaderField* coding = whole.find_header("Transfer-Encoding")) {
        fuzz::check(coding->count() == 1 && equals_ignore_case(coding->value(0), "chunked"), kTarget,
                    "a coding other than chunked passed", input);
        fuzz::check(whole.find_header("Content-Length") == nullptr, kTarget,
                    "Content-Length kept beside chunked", input);
    }
    if (const HeaderField* length = whole.find_header("Content-Length")) {
        fuzz::check(length->count() == 1 && whole.content_length(-1) >= 0, kTarget,
                    "Content-Length not one length", input);
    }

    // What is written reads back as the same head.
    if (whole.version().compare(HttpVersion{0, 0}) != 0 || !whole.method().empty()) {
        HttpRequest again;
        const fuzz::HeadReading reread = read_request(again, first.written, false);
        fuzz::check(reread.ok, kTarget, "written head not read back", input);
        fuzz::check(reread.written == first.written, kTarget, "written head read back differently", input);
        fuzz::check(reread.keep_alive == first.keep_alive, kTarget, "keep-alive changed on the way", input);
    }
    return 0;
}
