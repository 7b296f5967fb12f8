#include "foundation/service/control_signals.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace kelp {

namespace {

class SignalThread : public Thread {
public:
    SignalThread(int signal_fd, int wake_fd, ControlSignals::Handler handler)
        : Thread("Control"), signal_fd_(signal_fd), wake_fd_(wake_fd), handler_(std::move(handler)) {}

    void run() override {
        for (;;) {
            pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            signalfd_siginfo info;
            const ssize_t got = ::read(signal_fd_, &info, sizeof info);
            if (got == static_cast<ssize_t>(sizeof info)) handler_(static_cast<int>(info.ssi_signo));
        }
    }

private:
    int signal_fd_;
    int wake_fd_;
    ControlSignals::Handler handler_;
};

// A stop signal that is still pending when the signals are unblocked again would end the
// process at once: the run it asked to end is ending already, so it is dropped.
void drop_pending_stop_signals() {
    const sigset_t set = ControlSignals::stop_signals();
    const timespec no_wait{0, 0};
    while (::sigtimedwait(&set, nullptr, &no_wait) > 0) {
    }
}

}  // namespace

sigset_t ControlSignals::stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, signal_number);
    return set;
}

StopSignalsBlocked::StopSignalsBlocked() {
    const sigset_t set = ControlSignals::stop_signals();
    ::pthread_sigmask(SIG_BLOCK, &set, &previous_mask_);
}

StopSignalsBlocked::~StopSignalsBlocked() {
    drop_pending_stop_signals();
    ::pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

ControlSignals::ControlSignals(Handler handler) {
    const sigset_t set = stop_signals();
    if (::pthread_sigmask(SIG_BLOCK, &set, &previous_mask_) != 0) return;
    signal_fd_ = ::signalfd(-1, &set, SFD_CLOEXEC);
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
    if (signal_fd_ >= 0 && wake_fd_ >= 0 &&
        thread_.start(new SignalThread(signal_fd_, wake_fd_, std::move(handler)))) {
        active_ = true;
        return;
    }
    if (signal_fd_ >= 0) ::close(signal_fd_);
    if (wake_fd_ >= 0) ::close(wake_fd_);
    signal_fd_ = wake_fd_ = -1;
    ::pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

ControlSignals::~ControlSignals() {
    if (!active_) return;
    const std::uint64_t one = 1;
    while (::write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
    ::close(signal_fd_);
    ::close(wake_fd_);
    drop_pending_stop_signals();
    ::pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

}  // namespace kelp
