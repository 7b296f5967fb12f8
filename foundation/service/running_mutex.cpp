#include "foundation/service/running_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/platform/thread.h"
#include "foundation/time/clock.h"

namespace kelp {

namespace {

constexpr unsigned long kAcquirePollMs = 10;
constexpr mode_t kPrivateFile = 0600;

}  // namespace

RunningMutex::RunningMutex(const std::string& path)
    : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kPrivateFile)) {}

RunningMutex::~RunningMutex() {
    release();
    if (fd_ >= 0) ::close(fd_);
}

bool RunningMutex::acquire(unsigned long ms) {
    if (fd_ < 0) return false;
    if (owned_) return true;
    Stopwatch waited;
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return owned_ = true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (waited.elapsed_ms() >= ms) return false;
        sleep_ms(kAcquirePollMs);
    }
}

void RunningMutex::release() {
    if (owned_) ::flock(fd_, LOCK_UN);
    owned_ = false;
}

}  // namespace kelp
