// Arbitrary bytes as a response from a server: the head is read one byte at a time and
// in one piece with the same result, an HTTP/0.9 response gives every byte back as its
// body, a head that was read keeps to the limits, is written back in a form that reads
// back the same, and its body reader ends.
#include <cstdint>
#include <string_view>

#include "foundation/http/http_request.h"
#include "foundation/http/http_response.h"
#include "fuzz/http_head_support.h"

using namespace kelp;

namespace {

constexpr const char* kTarget = "http_response_head";

fuzz::HeadReading read_response(HttpResponse& response, const HttpRequest& request,
                                std::string_view input, bool trickle) {
    return fuzz::read_head(response, input, trickle, [&](Stream& connection) {
        return response.body_reader(connection, request);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    HttpRequest get;
    get.parse_first_line(size % 7 == 0 ? "HEAD / HTTP/1.1" : "GET / HTTP/1.1");

    HttpResponse whole;
    const fuzz::HeadReading first = read_response(whole, get, input, false);
    HttpResponse trickled;
    const fuzz::HeadReading second = read_response(trickled, get, input, true);
    fuzz::check(first.ok == second.ok && first.error == second.error, kTarget,
                "result depends on how the bytes arrive", input);
    if (!first.ok) return 0;
    fuzz::check(first.written == second.written && first.body == second.body &&
                    first.body_error == second.body_error,
                kTarget, "head or body depends on how the bytes arrive", input);
    fuzz::check_head(whole, first, kTarget, input);
    fuzz::check(whole.status() >= 0 && whole.status() <= 999, kTarget, "status beyond three digits", input);

    const std::string_view first_line = input.substr(0, input.find_first_of("\r\n"));
    if (first_line.find("HTTP/") == std::string_view::npos) {
        // No status line: the whole input is the body, unless the request was HEAD.
        if (whole.has_body(get))
            fuzz::check(first.body == input, kTarget, "HTTP/0.9 body differs from the bytes read", input);
        return 0;
    }

    HttpResponse again;
    const fuzz::HeadReading reread = read_response(again, get, first.written, false);
    fuzz::check(reread.ok, kTarget, "written head not read back", input);
    fuzz::check(reread.written == first.written, kTarget, "written head read back differently", input);
    fuzz::check(reread.keep_alive == first.keep_alive, kTarget, "keep-alive changed on the way", input);
    return 0;
}
