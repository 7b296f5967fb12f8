// Reads the lines of a message head or of a chunked trailer within fixed limits, so
// that no peer can make the reader hold an unbounded line or head.
#pragma once

#include <cstddef>
#include <string>

#include "foundation/streams/stream.h"

namespace kelp {

// Longest head line (request or status line, header line, chunk-size line, trailer
// line), its line end not counted.
inline constexpr std::size_t kMaxHeadLine = 16 * 1024;
// Most bytes of one head or trailer, line ends included.
inline constexpr std::size_t kMaxHeadSize = 64 * 1024;
// Most header or trailer lines of one head.
inline constexpr std::size_t kMaxHeadFields = 200;

enum class LineRead {
    line,       // a line came (also a last line without its line end)
    none,       // not one byte could be read
    too_long,   // the line ran past the limit; out holds every byte taken
};

// Reads one line ended by LF, CR LF or a lone CR, taking bytes one at a time (the
// stream is expected to buffer), from a BufferedStream a run of its read-ahead at a time. terminator receives the line end exactly as read
// ("\n", "\r\n", "\r" or empty), so that out + terminator are the bytes taken.
LineRead read_bounded_line(Stream& stream, std::string& out, std::size_t max,
                           std::string* terminator = nullptr);

class HeadLineReader {
public:
    enum class Result {
        line,
        end_of_data,  // nothing more came
        too_long,     // a line beyond kMaxHeadLine
        too_large,    // the head beyond kMaxHeadSize
        too_many,     // more non-empty lines than allowed
    };

    // max_lines: how many non-empty lines the head may hold.
    HeadLineReader(Stream& stream, std::size_t max_lines)
        : stream_(stream), max_lines_(max_lines) {}

    Result next(std::string& line);

    // The line end of the last line, as read.
    const std::string& terminator() const { return terminator_; }
    std::size_t bytes() const { return bytes_; }

private:
    Stream& stream_;
    std::size_t max_lines_;
    std::size_t lines_ = 0;
    std::size_t bytes_ = 0;
    std::string terminator_;
};

}  // namespace kelp
