/*
 * Gathers a request head from a socket without blocking, then replays the gathered bytes to a
 * reader. collect() appends what recv gives to bytes_ and asks progress() after each chunk whether
 * a reader can start; read() then drains bytes_ from taken_ onward before it touches the socket.
 * Bytes that a reader's buffer took too many of return through put_back(), so the next collect()
 * judges them before it receives more.
 */
#include "foundation/net/head_collector.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/http/head_line_reader.h"

namespace kelp {

namespace {

// Collected bytes beyond the largest head: the reader refuses the head for its size.
constexpr std::size_t kCollectLimit = kMaxHeadSize + 1024;
constexpr std::size_t kCollectChunk = 4096;

}  // namespace

bool holds_whole_head(std::string_view data) {
    // Empty lines before the request line are skipped by readers.
    const std::size_t start = data.find_first_not_of("\r\n");
    if (start == std::string_view::npos) return false;
    const std::size_t first_end = data.find('\n', start);
    if (first_end == std::string_view::npos) return false;
    if (data.substr(start, first_end - start).find("HTTP/") == std::string_view::npos) return true;
    for (std::size_t line = first_end + 1; line < data.size();) {
        if (data[line] == '\n') return true;
        // A '\r' that is the last byte proves nothing yet: "GET / HTTP/1.1\r\n\r" finds no further
        // '\n' below and answers false until that byte arrives.
        if (data[line] == '\r' && line + 1 < data.size() && data[line + 1] == '\n') return true;
        const std::size_t end = data.find('\n', line);
        if (end == std::string_view::npos) return false;
        line = end + 1;
    }
    return false;
}

HeadCollector::HeadCollector(SocketStream& socket) : socket_(socket) {}

std::size_t HeadCollector::read(void* buffer, std::size_t n) {
    if (taken_ < bytes_.size()) {
        const std::size_t take = std::min(n, bytes_.size() - taken_);
        std::memcpy(buffer, bytes_.data() + taken_, take);
        taken_ += take;
        // bytes_ must be empty once drained, since has_input() looks at bytes_ alone and not at
        // taken_.
        if (taken_ == bytes_.size()) {
            bytes_.clear();
            bytes_.shrink_to_fit();
            taken_ = 0;
        }
        from_bytes_ = true;
        return take;
    }
    from_bytes_ = false;
    return socket_.read(buffer, n);
}

int HeadCollector::last_error() const { return from_bytes_ ? 0 : socket_.last_error(); }

std::string HeadCollector::error_text(int code) const { return socket_.error_text(code); }

void HeadCollector::put_back(std::string_view bytes) {
    if (bytes.empty()) return;
    // Bytes already taken go first; otherwise the new ones would land in front of them. With
    // "abcdef" and taken_ 4, putting back "cd" leaves "cdef".
    bytes_.erase(0, taken_);
    taken_ = 0;
    bytes_.insert(0, bytes);
}

HeadCollector::Progress HeadCollector::progress() const {
    if (ended_) return Progress::ended;
    const std::string_view waiting = std::string_view(bytes_).substr(taken_);
    if (waiting.size() >= kCollectLimit || holds_whole_head(waiting)) return Progress::complete;
    return Progress::waiting;
}

HeadCollector::Progress HeadCollector::collect() {
    Progress now = progress();
    char chunk[kCollectChunk];
    while (now == Progress::waiting) {
        // MSG_DONTWAIT makes this one call non-blocking and leaves the descriptor's own mode
        // alone.
        const ssize_t got = ::recv(socket_.descriptor(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (got > 0) {
            bytes_.append(chunk, static_cast<std::size_t>(got));
            now = progress();
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // The end of the stream or an error: readers meet it once the bytes are taken.
        ended_ = true;
        now = Progress::ended;
    }
    return now;
}

}  // namespace kelp
