// The running mutex of a service: a lock file that one process at a time holds while it runs
// the service. The system releases it when the holder ends, however it ends.
#pragma once

#include <string>

namespace kelp {

class RunningMutex {
public:
    // Creates or opens the lock file (readable and writable by this user only).
    explicit RunningMutex(const std::string& path);
    // Releases the mutex when held.
    ~RunningMutex();
    RunningMutex(const RunningMutex&) = delete;
    RunningMutex& operator=(const RunningMutex&) = delete;

    // False when the lock file could not be created or opened.
    bool is_created() const { return fd_ >= 0; }
    // Tries to own the mutex every 10 ms for up to `ms` milliseconds.
    bool acquire(unsigned long ms);
    void release();

private:
    int fd_ = -1;
    bool owned_ = false;
};

}  // namespace kelp
