#include "foundation/platform/thread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <system_error>

#include "foundation/log/log.h"

namespace kelp {

namespace {

constexpr unsigned long kSleepStepMs = 200;

// Entry of a thread owned by a ThreadHandle: the object stays with the handle.
void thread_entry(Thread* thread) { run_guarded(*thread); }

// Entry of a detached thread: it owns its object and deletes it when done.
void detached_thread_entry(Thread* thread) {
    run_guarded(*thread);
    try {
        delete thread;
    } catch (...) {
    }
}

void log_start_failure(const Thread& thread, const std::system_error& error) {
    log_error("Cannot start thread " + thread.name() + ": " + error.what());
}

}  // namespace

Thread::Thread() : name_("Unknown") {}

Thread::Thread(std::string name) : name_(std::move(name)) {}

Thread::~Thread() = default;

void Thread::run() {}

void Thread::request_stop() { stop_.store(true, std::memory_order_release); }

void Thread::on_exception(const std::string& text) {
    std::string line = "Exception in " + name_;
    if (!text.empty()) line += ": " + text;
    log_proxy().log(kLogError, line);
}

bool Thread::sleep(unsigned long milliseconds) {
    while (!stop_requested() && milliseconds >= kSleepStepMs) {
        sleep_ms(kSleepStepMs);
        milliseconds -= kSleepStepMs;
    }
    if (!stop_requested() && milliseconds != 0) sleep_ms(milliseconds);
    return !stop_requested();
}

void run_guarded(Thread& thread) {
    try {
        try {
            thread.run();
        } catch (const std::exception& e) {
            thread.on_exception(e.what());
        } catch (...) {
            thread.on_exception("");
        }
    } catch (...) {
        // An exception thrown by on_exception itself ends here too.
    }
}

bool start_detached(Thread* thread) {
    if (!thread) return false;
    try {
        std::thread(detached_thread_entry, thread).detach();
        return true;
    } catch (const std::system_error& e) {
        log_start_failure(*thread, e);
        delete thread;
        return false;
    }
}

ThreadHandle::ThreadHandle() = default;

ThreadHandle::ThreadHandle(Thread* thread) { start(thread); }

ThreadHandle::~ThreadHandle() {
    join();
    delete thread_;
    thread_ = nullptr;
}

bool ThreadHandle::start(Thread* thread) {
    join();
    delete thread_;
    thread_ = thread;
    if (!thread_) return false;
    try {
        os_thread_ = std::thread(thread_entry, thread_);
        return true;
    } catch (const std::system_error& e) {
        log_start_failure(*thread_, e);
        return false;
    }
}

void ThreadHandle::request_stop() {
    if (os_thread_.joinable() && thread_) thread_->request_stop();
}

void ThreadHandle::join() {
    if (!os_thread_.joinable()) return;
    if (os_thread_.get_id() == std::this_thread::get_id()) {
        // A thread cannot wait for itself: let it end on its own.
        os_thread_.detach();
        return;
    }
    os_thread_.join();
}

namespace {

// The calling thread's id, asked of the system once per thread (every log line shows it).
// A forked child's one thread has an id of its own.
thread_local unsigned long cached_thread_id = 0;

void forget_thread_id() { cached_thread_id = 0; }

}  // namespace

std::string current_thread_id_text() {
    static const bool fork_watched = ::pthread_atfork(nullptr, nullptr, forget_thread_id) == 0;
    (void)fork_watched;
    if (cached_thread_id == 0) cached_thread_id = static_cast<unsigned long>(::syscall(SYS_gettid));
    return std::to_string(cached_thread_id);
}

void sleep_ms(unsigned long milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace kelp
