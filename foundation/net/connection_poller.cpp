/*
 * Keeps idle connections in an epoll set and a map of deadlines, both served by one thread. park
 * records a connection and arms its descriptor; run sleeps until input, a wake-up or the nearest
 * deadline, lets connections take their input, and sorts those that are done into ready and
 * expired. One lock guards the entries, the deadlines and the open flag, and the two handoffs are
 * called after it is released, since their callee owns the connection from then on.
 */
#include "foundation/net/connection_poller.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/log/log.h"

namespace kelp {

namespace {

// The thread looks at the deadlines at least this often.
constexpr std::chrono::milliseconds kLongestSleep{1000};
constexpr int kEventsPerWait = 256;
// One-shot disarms a descriptor after each event, so a connection handed to a worker raises no
// further events here until it is armed again. EPOLLRDHUP also reports a peer that closed its
// sending side.
constexpr std::uint32_t kWaitEvents = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;

}  // namespace

PolledConnection::~PolledConnection() = default;

class ConnectionPoller::PollerThread : public Thread {
public:
    explicit PollerThread(ConnectionPoller& poller) : Thread("Poller"), poller_(poller) {}
    void run() override { poller_.run(); }
    void request_stop() override {
        // The flag is set before the wake-up; the other way round the thread could wake, find no
        // stop request and go back to sleep.
        Thread::request_stop();
        poller_.wake();
    }

private:
    ConnectionPoller& poller_;
};

ConnectionPoller::ConnectionPoller(Handoff ready, Handoff expired)
    : ready_(std::move(ready)), expired_(std::move(expired)) {}

ConnectionPoller::~ConnectionPoller() {
    // The thread uses both descriptors and the entries, so it is joined before the connections are
    // handed out and the descriptors closed.
    if (thread_.thread()) {
        thread_.request_stop();
        thread_.join();
    }
    close_all();
    if (epoll_ >= 0) ::close(epoll_);
    if (wake_ >= 0) ::close(wake_);
}

bool ConnectionPoller::start() {
    if (epoll_ >= 0) return true;
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event event{};
    event.events = EPOLLIN;
    // The null pointer tells the wake-up descriptor from connections in run. It is not one-shot,
    // so it stays armed.
    event.data.ptr = nullptr;
    if (epoll_ < 0 || wake_ < 0 || ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event) != 0) {
        log_error(std::string("Cannot wait for client connections: ") + std::strerror(errno));
        return false;
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        open_ = true;
        // No later deadline is below this value, so park does not wake the thread before its first
        // pass, which looks at the deadlines itself.
        next_wake_ = Clock::now();
    }
    running_ = thread_.start(new PollerThread(*this));
    return running_;
}

ConnectionPoller::Clock::time_point ConnectionPoller::deadline_after(const PolledConnection& connection,
                                                                       Clock::time_point now) const {
    const int limit = connection.wait_limit_ms();
    // The largest time sorts behind every real deadline and is never reached.
    if (limit < 0) return Clock::time_point::max();
    return now + std::chrono::milliseconds(limit);
}

bool ConnectionPoller::park(PolledConnection* connection) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!open_) return false;
    const Clock::time_point deadline = deadline_after(*connection, Clock::now());
    Entry& entry = entries_[connection];
    entry.deadline = deadlines_.emplace(deadline, connection);
    // When bytes of the next request are here already, the deadline just set is the one for the
    // whole head and is not moved again.
    entry.had_input = connection->has_input();
    epoll_event event{};
    event.events = kWaitEvents;
    event.data.ptr = connection;
    // A descriptor handed on stays in the set, disarmed (one shot), until it is closed: a
    // connection that comes back is armed again with one call.
    const int descriptor = connection->poll_descriptor();
    if (::epoll_ctl(epoll_, EPOLL_CTL_MOD, descriptor, &event) != 0 &&
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, descriptor, &event) != 0) {
        deadlines_.erase(entry.deadline);
        entries_.erase(connection);
        return false;
    }
    // Needed only when the thread would sleep too long: with its next wake-up 1000 ms away, a
    // deadline in 300 ms wakes it, one in 5000 ms does not.
    if (deadline < next_wake_) wake();
    return true;
}

void ConnectionPoller::forget(PolledConnection* connection, bool remove) {
    auto found = entries_.find(connection);
    if (found == entries_.end()) return;
    if (remove) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, connection->poll_descriptor(), nullptr);
    // Multimap iterators stay valid while other elements come and go, so this removes exactly this
    // connection's deadline even when several share the same time.
    deadlines_.erase(found->second.deadline);
    entries_.erase(found);
}

void ConnectionPoller::close_all() {
    std::vector<PolledConnection*> closing;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Cleared in the same hold that empties the entries, so no connection can be parked in
        // between and left behind.
        open_ = false;
        for (auto& [connection, entry] : entries_) {
            ::epoll_ctl(epoll_, EPOLL_CTL_DEL, connection->poll_descriptor(), nullptr);
            closing.push_back(connection);
        }
        entries_.clear();
        deadlines_.clear();
    }
    for (PolledConnection* connection : closing) expired_(connection);
}

void ConnectionPoller::reopen() {
    std::lock_guard<std::mutex> hold(lock_);
    open_ = epoll_ >= 0;
}

std::size_t ConnectionPoller::count() {
    std::lock_guard<std::mutex> hold(lock_);
    return entries_.size();
}

void ConnectionPoller::wake() {
    // The eventfd adds up its writes, and one read in run resets the sum, so several wake-ups may
    // merge into one.
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(wake_, &one, sizeof one);
}

void ConnectionPoller::run() {
    epoll_event events[kEventsPerWait];
    std::vector<PolledConnection*> ready;
    std::vector<PolledConnection*> expired;
    while (!thread_.thread()->stop_requested()) {
        int timeout;
        {
            std::lock_guard<std::mutex> hold(lock_);
            const Clock::time_point now = Clock::now();
            next_wake_ = now + kLongestSleep;
            if (!deadlines_.empty() && deadlines_.begin()->first < next_wake_)
                next_wake_ = deadlines_.begin()->first;
            // Rounded up: 250.4 ms becomes 251. Rounding down would end the wait just before the
            // deadline and make the loop spin until it is reached. A time already past gives 0.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(next_wake_ - now);
            timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        const int count = ::epoll_wait(epoll_, events, kEventsPerWait, timeout);
        // An interrupted wait goes on with a count of -1: the event loop is skipped and the
        // deadlines are still examined.
        if (count < 0 && errno != EINTR) {
            log_error(std::string("Waiting for client connections failed: ") + std::strerror(errno));
            running_ = false;
            break;
        }
        {
            std::lock_guard<std::mutex> hold(lock_);
            for (int i = 0; i < count; ++i) {
                auto* connection = static_cast<PolledConnection*>(events[i].data.ptr);
                if (!connection) {
                    std::uint64_t drained;
                    [[maybe_unused]] ssize_t got = ::read(wake_, &drained, sizeof drained);
                    continue;
                }
                // The event was fetched without the lock, and close_all may have handed the
                // connection away since. The pointer serves only as a key until it is found here.
                auto found = entries_.find(connection);
                if (found == entries_.end()) continue;
                const HeadCollector::Progress progress = connection->take_input();
                if (progress != HeadCollector::Progress::waiting) {
                    // Disarmed by its event; it leaves the set when its descriptor closes.
                    forget(connection, false);
                    ready.push_back(connection);
                    continue;
                }
                Entry& entry = found->second;
                if (!entry.had_input && connection->has_input()) {
                    // The whole head must come within the limit of its first byte.
                    entry.had_input = true;
                    // This happens once per wait: with a limit of 5000 ms and the first byte at
                    // 4000 ms, the deadline moves to 9000 ms, and later bytes do not extend it.
                    deadlines_.erase(entry.deadline);
                    entry.deadline = deadlines_.emplace(deadline_after(*connection, Clock::now()), connection);
                }
                // The event disarmed the descriptor, so without arming it again the rest of the
                // head would go unnoticed.
                epoll_event event{};
                event.events = kWaitEvents;
                event.data.ptr = connection;
                ::epoll_ctl(epoll_, EPOLL_CTL_MOD, connection->poll_descriptor(), &event);
            }
            // Examined after the events: a connection whose head was completed in this pass is
            // already forgotten, so it goes to ready and cannot expire as well.
            const Clock::time_point now = Clock::now();
            while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
                PolledConnection* connection = deadlines_.begin()->second;
                forget(connection, true);
                expired.push_back(connection);
            }
        }
        // The lock is free here, so a handoff may park a connection again without blocking on it.
        for (PolledConnection* connection : ready) ready_(connection);
        for (PolledConnection* connection : expired) expired_(connection);
        ready.clear();
        expired.clear();
    }
}

}  // namespace kelp
