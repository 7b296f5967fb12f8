// What the HTTP head fuzz targets share: reading a head and its body from the input,
// through a large buffer over the whole text and through a small one over a stream
// that gives one byte per read, and the checks every head that was read must pass.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/http/head_line_reader.h"
#include "foundation/http/http_message.h"
#include "foundation/streams/buffered_stream.h"
#include "foundation/streams/memory_stream.h"
#include "tests/support/trickle_stream.h"

namespace kelp::fuzz {

inline void check(bool condition, const char* target, const char* what, std::string_view input) {
    if (condition) return;
    std::fprintf(stderr, "%s: %s for input of %zu bytes: ", target, what, input.size());
    for (const char c : input) std::fprintf(stderr, "\\x%02X", static_cast<unsigned char>(c));
    std::fprintf(stderr, "\n");
    std::abort();
}

struct HeadReading {
    bool ok = false;
    std::string error;
    std::string written;
    bool keep_alive = false;
    std::string body;
    int body_error = 0;
};

// Reads a head from the input into message, then its body with the reader that
// make_body builds over the connection.
inline HeadReading read_head(HttpMessage& message, std::string_view input, bool trickle,
                             const std::function<std::unique_ptr<Stream>(Stream&)>& make_body) {
    std::unique_ptr<Stream> inner;
    if (trickle) {
        inner = std::make_unique<test::TrickleStream>(std::string(input));
    } else {
        inner = std::make_unique<MemoryStream>(std::string(input));
    }
    BufferedStream connection(*inner, trickle ? BufferedStream::kMinimumCapacity
                                              : BufferedStream::kDefaultCapacity);
    HeadReading reading;
    reading.ok = message.read_headers(connection);
    reading.error = message.head_error();
    if (!reading.ok) return reading;
    MemoryStream out;
    reading.written = message.write_headers(out) ? out.text() : "(refused)";
    reading.keep_alive = message.keep_alive();
    auto body = make_body(connection);
    char chunk[512];
    while (std::size_t n = body->read(chunk, sizeof chunk)) reading.body.append(chunk, n);
    reading.body_error = body->last_error();
    return reading;
}

// Every head that was read keeps to the limits and can be written out.
inline void check_head(const HttpMessage& message, const HeadReading& reading, const char* target,
                       std::string_view input) {
    check(reading.written != "(refused)", target, "head read but refused on writing", input);
    check(message.fields().size() <= kMaxHeadFields, target, "more fields than the limit", input);
    std::size_t lines = 0;
    for (const auto& field : message.fields()) {
        check(!field->name().empty() && is_head_text(field->name()), target, "bad header name", input);
        for (const std::string& value : field->values()) {
            check(is_head_text(value), target, "CR, LF or NUL in a value", input);
            ++lines;
        }
    }
    check(lines <= kMaxHeadFields, target, "more header lines than the limit", input);
    check(reading.body.size() <= input.size() * 1100 + 1024 * 1024, target, "body beyond any inflation",
          input);
}

}  // namespace kelp::fuzz
