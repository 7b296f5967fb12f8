// Head lines read from a buffer a run at a time come out as when they are read a byte at a
// time: the same lines, line ends, limits and following bytes, also where a line, a CR LF
// or the limit falls across a refill of a small buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/http/head_line_reader.h"
#include "foundation/streams/buffered_stream.h"
#include "foundation/streams/memory_stream.h"
#include "support/trickle_stream.h"

using namespace kelp;

namespace {

// Every line of the text: result, line and line end, with a limit of max bytes a line.
std::vector<std::string> lines_of(Stream& stream, std::size_t max) {
    std::vector<std::string> out;
    std::string line;
    std::string terminator;
    for (;;) {
        const LineRead read = read_bounded_line(stream, line, max, &terminator);
        if (read == LineRead::none) break;
        out.push_back((read == LineRead::too_long ? "long:" : "line:") + line + "|" + terminator);
        if (read == LineRead::too_long) break;
    }
    std::string rest;
    char c;
    while (stream.read(&c, 1) == 1) rest += c;
    out.push_back("rest:" + rest);
    return out;
}

TEST(HeadLines, FromABufferAsFromBytes) {
    const std::string cases[] = {
        "GET / HTTP/1.1\r\nHost: a\r\n\r\nbody",
        "a\nb\rc\r\rd\r\n\r\n",
        "fifteen bytes!!\r\nsixteen bytes!!!\r\nseventeen bytes!!\r",
        "no line end at all",
        "\r\n\n\r",
        "exactly the limit\r\nand one more byte!\r\n",
        "a line far beyond the limit of this reader, cut where it is too long\r\nnext\r\n",
    };
    for (const std::string& text : cases) {
        MemoryStream bytes(text);
        const std::vector<std::string> expected = lines_of(bytes, 17);
        for (const std::size_t capacity : {std::size_t(16), std::size_t(4096)}) {
            test::TrickleStream trickle(text);
            BufferedStream buffered(trickle, capacity);
            EXPECT_EQ(lines_of(buffered, 17), expected) << text << " (buffer of " << capacity << ")";
        }
    }
}

}  // namespace
