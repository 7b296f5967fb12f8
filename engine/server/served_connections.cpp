#include "engine/server/served_connections.h"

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

ServedConnection::ServedConnection(ServedConnections& connections, Thread* task, ConnectionPoller* poller)
    : Thread(task->name()), connections_(connections), poller_(poller), task_(task) {
    connections_.add(this);
}

ServedConnection::~ServedConnection() {
    connections_.remove(this);
    delete task_;
}

void ServedConnection::run() {
    auto* polled = dynamic_cast<PolledConnection*>(task_);
    if (polled) polled->set_may_wait(poller_ != nullptr);
    task_->run();
    if (!polled || !poller_ || !polled->wants_to_wait() || stop_requested()) return;
    std::lock_guard<std::mutex> hold(task_lock_);
    if (poller_->park(polled)) task_ = nullptr;
}

void ServedConnection::request_stop() {
    Thread::request_stop();
    std::lock_guard<std::mutex> hold(task_lock_);
    if (task_) task_->request_stop();
}

void ServedConnection::on_exception(const std::string& text) { task_->on_exception(text); }

}  // namespace kelp
