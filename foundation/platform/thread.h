// Threads: the Thread base of every thread body, timer task and pooled task, and the
// two ways of running one (owned by a ThreadHandle, or detached).
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace kelp {

class Thread {
public:
    Thread();
    explicit Thread(std::string name);
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // The thread's body; the base does nothing.
    virtual void run();
    // Sets the stop flag. Subclasses that block also wake themselves here.
    virtual void request_stop();
    // Called when run ends with an exception; text is the exception's message or empty.
    // Logs "Exception in <name>[: <text>]" at ERROR.
    virtual void on_exception(const std::string& text);

    // Sleeps in steps of 200 ms while no stop is requested; true when still not stopped.
    bool sleep(unsigned long milliseconds);

    const std::string& name() const { return name_; }
    bool stop_requested() const { return stop_.load(std::memory_order_acquire); }

protected:
    void set_name(std::string name) { name_ = std::move(name); }

private:
    std::string name_;
    std::atomic<bool> stop_{false};
};

// Calls thread.run(); an exception is handed to on_exception and never propagates.
void run_guarded(Thread& thread);

// Runs the thread on a new OS thread that deletes it afterwards; the thread object
// belongs to the new thread from the start. When no OS thread can be made, the
// failure is logged, the object deleted and the answer is false.
bool start_detached(Thread* thread);

// Owner of one started thread and of its Thread object.
class ThreadHandle {
public:
    ThreadHandle();
    // Takes the thread and starts it at once.
    explicit ThreadHandle(Thread* thread);
    virtual ~ThreadHandle();
    ThreadHandle(const ThreadHandle&) = delete;
    ThreadHandle& operator=(const ThreadHandle&) = delete;

    // Joins and deletes the previous thread, then takes this one and starts it.
    // When no OS thread can be made, the failure is logged and the answer is false
    // (the object stays with the handle).
    bool start(Thread* thread);
    // Asks the held thread to stop (only when one was started).
    void request_stop();
    // Waits for the OS thread to end; nothing when none runs.
    void join();

    Thread* thread() const { return thread_; }

private:
    std::thread os_thread_;
    Thread* thread_ = nullptr;
};

// Decimal text of the calling thread's id.
std::string current_thread_id_text();

// Suspends the calling thread.
void sleep_ms(unsigned long milliseconds);

}  // namespace kelp
