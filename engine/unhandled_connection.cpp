/*
 * Gives a client one fixed answer on a worker thread: run collects the request head and replies,
 * while request_stop breaks into a waiting read from another thread.
 */
#include "engine/unhandled_connection.h"

#include <string>
#include <string_view>

#include "engine/proxy_settings.h"

namespace kelp {

namespace {

// Content-Length counts the body with its line end, 33 + 2 = 35, so a new text needs a new number.
constexpr std::string_view kAnswer =
    "HTTP/1.1 503 Service Unavailable\r\n"
    "Content-Type: text/plain\r\n"
    "Content-Length: 35\r\n"
    "Connection: close\r\n"
    "\r\n"
    "Request handling is not available\r\n";

bool head_is_complete(const std::string& data) {
    return data.find("\r\n\r\n") != std::string::npos || data.find("\n\n") != std::string::npos;
}

}  // namespace

UnhandledConnection::UnhandledConnection(int descriptor)
    : Thread("Request Handler"), client_(descriptor) {
    const int timeout = proxy_settings().client_timeout;
    if (timeout > 0) {
        client_.set_receive_timeout(timeout * 1000);
        client_.set_send_timeout(timeout * 1000);
    }
}

void UnhandledConnection::run() {
    std::string head;
    char buffer[4096];
    // The whole head is searched each time, since its end may be split between two reads. A head
    // that reaches the limit unfinished gets no answer.
    while (!stop_requested() && !head_is_complete(head) && head.size() < kMaxHead) {
        const std::size_t got = client_.read(buffer, sizeof buffer);
        if (got == 0) break;
        head.append(buffer, got);
    }
    if (!stop_requested() && head_is_complete(head)) client_.write(kAnswer.data(), kAnswer.size());
    client_.close();
}

void UnhandledConnection::request_stop() {
    Thread::request_stop();
    client_.shutdown();
}

}  // namespace kelp
