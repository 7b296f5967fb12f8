// The Cookie Filter's script rewriting on any script, in both modes: no script crashes it or
// makes it hang; a script cut at the rewriter's safe cut and rewritten in two parts comes
// out as it does rewritten whole; and a script file that the origin sends in pieces, with
// pauses between them, comes out of the raw stage as the whole file would: its first
// `limit` bytes rewritten, the rest unchanged.
//
// Input: the first byte chooses the places of the pauses; the rest is the script.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "filters/cookie_filter.h"
#include "foundation/streams/memory_stream.h"
#include "tests/support/fake_request_context.h"

namespace {

using namespace kelp;

void fail(const char* what) {
    std::fprintf(stderr, "cookie_scripts_fuzz: %s\n", what);
    std::abort();
}

// The script in pieces: at the end of a piece nothing more is ready, as when the origin
// pauses.
class PausingPieces : public Stream {
public:
    PausingPieces(std::string_view data, std::vector<std::size_t> ends) : data_(data), ends_(std::move(ends)) {}
    std::size_t read(void* buffer, std::size_t n) override {
        while (piece_ < ends_.size() && position_ >= ends_[piece_]) ++piece_;
        const std::size_t end = piece_ < ends_.size() ? ends_[piece_] : data_.size();
        const std::size_t count = std::min(n, end - position_);
        std::copy_n(data_.data() + position_, count, static_cast<char*>(buffer));
        position_ += count;
        return count;
    }
    bool readable_now() override {
        return position_ == data_.size() || std::find(ends_.begin(), ends_.end(), position_) == ends_.end();
    }

private:
    std::string_view data_;
    std::vector<std::size_t> ends_;
    std::size_t piece_ = 0;
    std::size_t position_ = 0;
};

std::unique_ptr<Filter> cookie_filter(const char* action) {
    auto filter = CookieFilter::create();
    MemoryStream section(std::string("name = Fuzz\r\nenabled = true\r\nlogging = false\r\ninclude = *\r\naction = ") +
                         action + "\r\n");
    filter->load_section(section);
    return filter;
}

std::string through_raw_stage(const Filter& filter, std::string_view script, std::vector<std::size_t> ends) {
    test::FakeRequestContext context("http://www.example.com/app.js");
    const auto instance = filter.create_raw_instance(context);
    PausingPieces body(script, std::move(ends));
    instance->set_input(&body);
    std::string out;
    char buffer[1500];
    for (std::size_t got; (got = instance->read(buffer, sizeof buffer)) > 0;) out.append(buffer, got);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const auto remove = cookie_filter("delete");
    static const auto session = cookie_filter("session");
    const std::string_view script(reinterpret_cast<const char*>(data) + 1, size - 1);
    // Pauses after every few bytes, the step chosen by the first byte.
    std::vector<std::size_t> ends;
    const std::size_t step = data[0] % 23 + 1;
    for (std::size_t at = step; at < script.size(); at += step + at % 7) ends.push_back(at);

    for (const CookieMode mode : {CookieMode::remove, CookieMode::session}) {
        CookieScriptRewriter rewriter(mode, "Fuzz");
        rewriter.rewrite(script);
        const std::string whole = rewriter.text();
        const std::size_t cut = rewriter.safe_cut();
        if (cut > script.size()) fail("a cut past the end");
        if (cut > 0) {
            rewriter.rewrite(script.substr(0, cut));
            std::string parts = rewriter.text();
            rewriter.rewrite(script.substr(cut));
            parts += rewriter.text();
            if (parts != whole) fail("the two parts of a safe cut rewrite differently from the whole");
        }
        const std::size_t held = std::min(script.size(), CookieRawInstance::limit);
        rewriter.rewrite(script.substr(0, held));
        const std::string expected = rewriter.text() + std::string(script.substr(held));
        const Filter& filter = mode == CookieMode::remove ? *remove : *session;
        if (through_raw_stage(filter, script, ends) != expected) fail("the pieces rewrite differently from the whole");
        if (through_raw_stage(filter, script, {}) != expected) fail("the file in one piece differs from its rewrite");
    }
    return 0;
}
