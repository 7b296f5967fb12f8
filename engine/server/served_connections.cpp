#include "engine/server/served_connections.h"

#include <poll.h>

#include <cerrno>

namespace kelp {

void ServedConnections::begin_stop() {
    // Tasks remove themselves under the lock, so none is deleted while it is asked to stop.
    ScopedLock hold(lock_);
    stopping_ = true;
    for (Thread* task : tasks_) task->request_stop();
}

void ServedConnections::end_stop() {
    ScopedLock hold(lock_);
    stopping_ = false;
}

std::size_t ServedConnections::count() {
    ScopedLock hold(lock_);
    return tasks_.size();
}

void ServedConnections::add(Thread* task) {
    ScopedLock hold(lock_);
    tasks_.insert(task);
    if (stopping_) task->request_stop();
}

void ServedConnections::remove(Thread* task) {
    ScopedLock hold(lock_);
    tasks_.erase(task);
}

ServedConnection::ServedConnection(ServedConnections& connections, Thread* task, ConnectionPoller* poller,
                                   HandlerPool* pool)
    : Thread(task->name()), connections_(connections), poller_(poller), pool_(pool), task_(task) {
    connections_.add(this);
}

ServedConnection::~ServedConnection() {
    connections_.remove(this);
    delete task_;
}

void ServedConnection::run() {
    auto* polled = dynamic_cast<PolledConnection*>(task_);
    if (polled) polled->set_may_wait(poller_ != nullptr);
    for (;;) {
        task_->run();
        if (!polled || !poller_ || !polled->wants_to_wait() || stop_requested()) return;
        // A next request that is here already is served on this turn rather than handed to
        // the poller and back; with workers to spare the turn lingers a moment for it.
        const bool linger = pool_ && pool_->has_spare_worker();
        if (!next_request_came(*polled, linger) || stop_requested()) break;
    }
    std::lock_guard<std::mutex> hold(task_lock_);
    if (poller_->park(polled)) task_ = nullptr;
}

bool ServedConnection::next_request_came(PolledConnection& polled, bool linger) {
    // Without the linger the next request has hardly ever come yet, since the client has
    // only just been sent its answer: a read would find nothing, and the poller sees the
    // request that came meanwhile as soon as the connection is armed.
    if (!linger) return false;
    pollfd entry{polled.poll_descriptor(), POLLIN | POLLRDHUP, 0};
    int ready;
    do {
        ready = ::poll(&entry, 1, kLingerMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    return polled.take_input() != HeadCollector::Progress::waiting;
}

void ServedConnection::request_stop() {
    Thread::request_stop();
    std::lock_guard<std::mutex> hold(task_lock_);
    if (task_) task_->request_stop();
}

void ServedConnection::on_exception(const std::string& text) { task_->on_exception(text); }

}  // namespace kelp
