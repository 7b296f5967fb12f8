// The stop signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT) delivered to one thread of their own,
// which hands them to a handler; a signal handler itself never runs any of the system's code.
#pragma once

#include <signal.h>

#include <functional>

#include "foundation/platform/thread.h"

namespace kelp {

// Keeps the stop signals blocked in the calling thread, and so in every thread it starts,
// for as long as it lives: a stop signal that comes meanwhile waits for a ControlSignals to
// take it instead of ending the process. At the end stop signals still pending are dropped
// and the previous mask comes back.
class StopSignalsBlocked {
public:
    StopSignalsBlocked();
    ~StopSignalsBlocked();
    StopSignalsBlocked(const StopSignalsBlocked&) = delete;
    StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

private:
    sigset_t previous_mask_{};
};

class ControlSignals {
public:
    using Handler = std::function<void(int signal_number)>;

    // Blocks the stop signals in the calling thread, and so in every thread it starts from
    // now on, then starts the thread that waits for them and calls the handler with each.
    // The handler runs on that thread and must not wait for the work it asks to end.
    explicit ControlSignals(Handler handler);
    // Stops the thread, drops stop signals that are still pending and restores the
    // calling thread's signal mask.
    ~ControlSignals();
    ControlSignals(const ControlSignals&) = delete;
    ControlSignals& operator=(const ControlSignals&) = delete;

    // False when the signals could not be set up; they are then not blocked.
    bool is_active() const { return active_; }

    // The set of the stop signals.
    static sigset_t stop_signals();

private:
    sigset_t previous_mask_{};
    int signal_fd_ = -1;
    int wake_fd_ = -1;
    bool active_ = false;
    ThreadHandle thread_;
};

}  // namespace kelp
