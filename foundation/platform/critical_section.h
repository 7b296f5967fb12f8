// The mutual-exclusion lock that every shared object owns, and scoped holds of it.
#pragma once

#include <mutex>
#include <utility>

namespace kelp {

// A lock that the holding thread may enter again (recursive). After destruction
// enter and leave do nothing.
class CriticalSection {
public:
    CriticalSection();
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void enter();
    // Enters when no other thread holds the section; false, without waiting, when one does.
    bool try_enter();
    void leave();

private:
    std::recursive_mutex* section_;
};

// Enters a section when made and leaves it when it goes, also when an exception passes.
// A null section is allowed and holds nothing.
class ScopedLock {
public:
    explicit ScopedLock(CriticalSection& section) : section_(&section) { section_->enter(); }
    explicit ScopedLock(CriticalSection* section) : section_(section) {
        if (section_) section_->enter();
    }
    ScopedLock(ScopedLock&& other) noexcept : section_(std::exchange(other.section_, nullptr)) {}
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;
    ScopedLock& operator=(ScopedLock&&) = delete;
    ~ScopedLock() {
        if (section_) section_->leave();
    }

private:
    CriticalSection* section_;
};

// An object handed out together with the held lock of its owner: the lock is entered
// when the pair is made and left when it goes. Moving passes the hold on.
template <typename T>
class LockedRef {
public:
    LockedRef(T& object, CriticalSection& section) : LockedRef(&object, section) {}
    LockedRef(T* object, CriticalSection& section) : object_(object), section_(&section) {
        section_->enter();
    }
    LockedRef(LockedRef&& other) noexcept
        : object_(other.object_), section_(std::exchange(other.section_, nullptr)) {}
    LockedRef(const LockedRef&) = delete;
    LockedRef& operator=(const LockedRef&) = delete;
    LockedRef& operator=(LockedRef&&) = delete;
    ~LockedRef() {
        if (section_) section_->leave();
    }

    T* get() const { return object_; }
    T& operator*() const { return *object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_;
    CriticalSection* section_;
};

}  // namespace kelp
