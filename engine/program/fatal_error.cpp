/*
 * Ends the process with the error text on standard error; the text is written before logging, so
 * it appears even if logging fails.
 */
#include "engine/program/fatal_error.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "foundation/log/log.h"

namespace kelp {

namespace {

void write_all(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        // An interrupted write is retried and a partial one continues from done; other failures
        // drop the rest silently.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

void write_error(const std::string& text) {
    std::fflush(stdout);
    write_all(STDERR_FILENO, text + "\r\n");
}

}  // namespace

void fatal_error(const std::string& text) {
    write_error(text);
    log_error(text);
    std::exit(1);
}

void exit_with_error(const std::string& text) {
    write_error(text);
    std::exit(1);
}

}  // namespace kelp
