/*
 * Splits a stream into lines under a length limit, and counts lines and bytes over a whole head.
 * HeadLineReader::next calls read_bounded_line, which scans the read-ahead of a plain
 * BufferedStream in runs and takes other streams byte by byte. Both ways give the same lines and
 * line ends, and a change to one has to be made in the other.
 */
#include "foundation/http/head_line_reader.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "foundation/streams/buffered_stream.h"

namespace kelp {

namespace {

// read_bounded_line on a buffer: the line is taken from the read-ahead a run at a time.
LineRead read_buffered_line(BufferedStream& stream, std::string& out, std::size_t max,
                            std::string* terminator) {
    bool any = false;
    for (;;) {
        std::string_view ahead = stream.read_ahead();
        if (ahead.empty()) {
            // A one-byte read fills the buffer; the byte goes back into it.
            char c;
            if (stream.read(&c, 1) != 1) return any ? LineRead::line : LineRead::none;
            stream.unget();
            ahead = stream.read_ahead();
        }
        any = true;
        const char* data = ahead.data();
        std::size_t stop = ahead.size();
        if (const void* lf = std::memchr(data, '\n', stop)) stop = static_cast<const char*>(lf) - data;
        // The search for CR stops at the LF already found, so the earlier of the two ends the
        // line.
        if (const void* cr = std::memchr(data, '\r', stop)) stop = static_cast<const char*>(cr) - data;
        // One byte beyond max may be taken, which is how an over-long line shows. out never holds
        // more than max here, so the subtraction cannot wrap: with max 16384 and 16000 bytes held,
        // at most 385 are taken.
        const std::size_t take = std::min(stop, max + 1 - out.size());
        out.append(data, take);
        stream.skip(take);
        if (out.size() > max) return LineRead::too_long;
        if (take == ahead.size()) continue;
        stream.skip(1);
        if (data[take] == '\n') {
            if (terminator) *terminator = "\n";
            return LineRead::line;
        }
        char next;
        const bool pair = stream.read(&next, 1) == 1;
        // A byte other than LF belongs to the next line and goes back.
        if (pair && next != '\n') stream.unget();
        if (terminator) *terminator = (pair && next == '\n') ? "\r\n" : "\r";
        return LineRead::line;
    }
}

}  // namespace

LineRead read_bounded_line(Stream& stream, std::string& out, std::size_t max,
                           std::string* terminator) {
    out.clear();
    if (terminator) terminator->clear();
    // The exact type: a class made from BufferedStream may read otherwise.
    if (typeid(stream) == typeid(BufferedStream))
        return read_buffered_line(static_cast<BufferedStream&>(stream), out, max, terminator);
    char c;
    if (stream.read(&c, 1) != 1) return LineRead::none;
    for (;;) {
        if (c == '\n') {
            if (terminator) *terminator = "\n";
            return LineRead::line;
        }
        if (c == '\r') {
            char next;
            const bool pair = stream.read(&next, 1) == 1;
            if (pair && next != '\n') stream.unget();
            if (terminator) *terminator = (pair && next == '\n') ? "\r\n" : "\r";
            return LineRead::line;
        }
        out.push_back(c);
        if (out.size() > max) return LineRead::too_long;
        if (stream.read(&c, 1) != 1) return LineRead::line;
    }
}

HeadLineReader::Result HeadLineReader::next(std::string& line) {
    // Callers must stop after too_large: bytes_ is then past kMaxHeadSize and this subtraction
    // would wrap.
    const std::size_t room = kMaxHeadSize - bytes_;
    const LineRead read = read_bounded_line(stream_, line, kMaxHeadLine, &terminator_);
    if (read == LineRead::none) return Result::end_of_data;
    const std::size_t taken = line.size() + terminator_.size();
    bytes_ += taken;
    if (read == LineRead::too_long) return Result::too_long;
    if (taken > room) return Result::too_large;
    // Empty lines count towards the bytes but not towards max_lines_.
    if (!line.empty() && ++lines_ > max_lines_) return Result::too_many;
    return Result::line;
}

}  // namespace kelp
