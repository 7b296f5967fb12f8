#include "foundation/http/head_line_reader.h"

#include <algorithm>

#include "foundation/streams/buffered_stream.h"

namespace kelp {

LineRead read_bounded_line(Stream& stream, std::string& out, std::size_t max,
                           std::string* terminator) {
    out.clear();
    if (terminator) terminator->clear();
    auto* buffered = dynamic_cast<BufferedStream*>(&stream);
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
        if (buffered) {
            // The rest of the line that the buffer holds is taken at once, up to the limit.
            const std::string_view ahead = buffered->read_ahead();
            std::size_t take = 0;
            while (take < ahead.size() && ahead[take] != '\n' && ahead[take] != '\r') ++take;
            take = std::min(take, max + 1 - out.size());
            out.append(ahead.data(), take);
            buffered->skip(take);
            if (out.size() > max) return LineRead::too_long;
        }
        if (stream.read(&c, 1) != 1) return LineRead::line;
    }
}

HeadLineReader::Result HeadLineReader::next(std::string& line) {
    const std::size_t room = kMaxHeadSize - bytes_;
    const LineRead read = read_bounded_line(stream_, line, kMaxHeadLine, &terminator_);
    if (read == LineRead::none) return Result::end_of_data;
    const std::size_t taken = line.size() + terminator_.size();
    bytes_ += taken;
    if (read == LineRead::too_long) return Result::too_long;
    if (taken > room) return Result::too_large;
    if (!line.empty() && ++lines_ > max_lines_) return Result::too_many;
    return Result::line;
}

}  // namespace kelp
