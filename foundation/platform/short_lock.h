// A mutex for holds of a few instructions that many threads take at a high rate (the
// connection poller's table, the pending lines of a log): a thread that finds it held
// spins a short while before it sleeps in the kernel, since the holder lets go sooner
// than a sleep and a wake-up would take.
#pragma once

#include <pthread.h>

namespace kelp {

class ShortLock {
public:
    ShortLock() {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
        pthread_mutex_init(&mutex_, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    ~ShortLock() { pthread_mutex_destroy(&mutex_); }
    ShortLock(const ShortLock&) = delete;
    ShortLock& operator=(const ShortLock&) = delete;

    void lock() { pthread_mutex_lock(&mutex_); }
    bool try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }
    void unlock() { pthread_mutex_unlock(&mutex_); }

private:
    pthread_mutex_t mutex_;
};

}  // namespace kelp
