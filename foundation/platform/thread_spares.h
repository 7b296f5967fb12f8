// Emptied objects of one class that a thread keeps to use again, at most Capacity of
// them, so that a thread that makes and drops many such objects costs few allocations.
// Plain data, reached without a guard: the thread's spares are deleted when it ends, and
// from then on what it lets go is deleted at once.
#pragma once

#include <memory>

namespace kelp {

template <class T, unsigned Capacity>
class ThreadSpares {
public:
    // A kept object, or null when this thread has none.
    static std::unique_ptr<T> take() {
        Slots& slots = slots_;
        if (slots.count == 0) return nullptr;
        return std::unique_ptr<T>(slots.items[--slots.count]);
    }
    // Whether keep would keep an object now.
    static bool has_room() {
        const Slots& slots = slots_;
        return !slots.closed && slots.count < Capacity;
    }
    // Keeps the object (emptied by the caller) when there is room; deletes it otherwise.
    static void keep(std::unique_ptr<T> object) {
        if (!object || !has_room()) return;
        Slots& slots = slots_;
        if (!slots.registered) {
            slots.registered = true;
            static thread_local Release release;
            (void)release;
        }
        slots.items[slots.count++] = object.release();
    }

private:
    struct Slots {
        T* items[Capacity];
        unsigned count;
        bool registered;  // the deletion at thread exit is set up
        bool closed;      // the thread is ending
    };
    struct Release {
        ~Release() {
            Slots& slots = slots_;
            slots.closed = true;
            while (slots.count > 0) delete slots.items[--slots.count];
        }
    };

    static inline constinit thread_local Slots slots_{};
};

}  // namespace kelp
