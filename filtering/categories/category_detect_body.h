// The first member of every raw response chain. From the first 20480 bytes of the body it
// finds the body's kind (its first 90 bytes, before any filter's raw instance starts, so
// that the File Type, Image and Animation filters see it) and classifies the text of a page
// that has no category yet, which then becomes the page's and the host's. It also takes a
// frame-breaking statement out of one wiki script.
//
// The stage never blocks, so it holds back no more than has come: it buffers up to its
// limit or the first moment the server has sent nothing further, and a body that comes in
// pieces streams on. The body keeps its length: the statement is blanked, not cut, so a
// Content-Length that the server sent stays true.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "filtering/chains/raw_filter_instance.h"

namespace kelp {

class CategoryDatabase;

class CategoryDetectBodyInstance : public BufferedRawFilterInstance {
public:
    static constexpr std::size_t kLimit = 20480;
    // The script, by the end of the request path, and the statement blanked in it.
    static constexpr std::string_view kFramedScript = "/wikibits.js";
    static constexpr std::string_view kFrameBreaker = "window.top.location = window.location;";

    // Pages are classified on database, or on the process-wide category database when
    // null; the host's category goes into that database's cache.
    explicit CategoryDetectBodyInstance(RequestContext& context, CategoryDatabase* database = nullptr)
        : BufferedRawFilterInstance(nullptr, &context, kLimit, Until::pause), database_(database) {}

protected:
    void transform() override;

private:
    void detect_file_kind();
    void classify_page();
    CategoryDatabase* database_;
};

// Takes the kind that the first bytes of a body show as the transaction's: a kind found by
// its signature always, a guess (Binary, Text) only where no other kind was known.
void take_body_file_kind(RequestContext& context, std::string_view body);

// Blanks the first frame-breaking statement of the text, all but its final ";", so that
// the script stays valid and keeps its length. False when there is none.
bool blank_frame_breaker(std::string& script);

}  // namespace kelp
