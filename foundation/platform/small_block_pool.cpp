// The process-wide small-block pool and, when the build enables it, the replacement
// global allocation functions. All of them live in this one file so that the linker
// takes all or none of them: any object file that uses operator new or delete pulls
// this file out of the library, and then every allocation of the program (its own,
// the standard library's and other libraries') goes through the same functions.
#include "foundation/platform/small_block_pool.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace kelp {

namespace {

// Storage that never runs the pool's destructor.
union PoolStorage {
    constexpr PoolStorage() : pool() {}
    ~PoolStorage() {}
    SmallBlockPool pool;
};

constinit PoolStorage process_storage;

void* heap_allocate(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }

void* next_of(void* block) {
    void* next;
    std::memcpy(&next, block, sizeof next);
    return next;
}

void set_next(void* block, void* next) { std::memcpy(block, &next, sizeof next); }

}  // namespace

void SmallBlockPool::init() {
    int expected = kNotReady;
    if (state_.load(std::memory_order_acquire) != kNotReady) return;
    for (int c = 0; c < kClassCount; ++c) {
        std::lock_guard<BlockClassLock> lock(locks_[c]);
        std::size_t size = block_size(c);
        std::size_t count = kArenaBytes / size;
        unsigned char* arena = arenas_[c];
        for (std::size_t i = 0; i < count; ++i)
            set_next(arena + i * size, i + 1 < count ? arena + (i + 1) * size : nullptr);
        heads_[c] = arena;
    }
    state_.compare_exchange_strong(expected, kReady, std::memory_order_acq_rel);
}

void SmallBlockPool::shutdown() {
    state_.store(kShutDown, std::memory_order_release);
    for (int c = 0; c < kClassCount; ++c) {
        std::lock_guard<BlockClassLock> lock(locks_[c]);
        heads_[c] = nullptr;
    }
}

bool SmallBlockPool::contains(const void* block) const {
    auto p = reinterpret_cast<std::uintptr_t>(block);
    auto start = reinterpret_cast<std::uintptr_t>(&arenas_[0][0]);
    return p >= start && p < start + sizeof arenas_;
}

int SmallBlockPool::class_of(const void* block) const {
    if (!contains(block)) return -1;
    auto offset = reinterpret_cast<std::uintptr_t>(block) -
                  reinterpret_cast<std::uintptr_t>(&arenas_[0][0]);
    return static_cast<int>(offset / kArenaBytes);
}

std::size_t SmallBlockPool::free_blocks(int size_class) const {
    if (size_class < 0 || size_class >= kClassCount) return 0;
    std::lock_guard<BlockClassLock> lock(locks_[size_class]);
    std::size_t count = 0;
    for (void* block = heads_[size_class]; block; block = next_of(block)) ++count;
    return count;
}

void* SmallBlockPool::allocate(std::size_t size) {
    if (size <= kLargestBlock && ready()) {
        int c = size_class(size);
        // A class whose list another thread is using right now sends the request to the
        // general heap instead of making it wait.
        if (locks_[c].try_lock()) {
            std::lock_guard<BlockClassLock> lock(locks_[c], std::adopt_lock);
            if (void* block = heads_[c]) {
                heads_[c] = next_of(block);
                return block;
            }
        }
    }
    return heap_allocate(size);
}

void SmallBlockPool::release(void* block) {
    if (!block) return;
    int c = class_of(block);
    if (c < 0) {
        std::free(block);
        return;
    }
    if (!ready()) return;  // after shutdown arena blocks are simply dropped
    std::lock_guard<BlockClassLock> lock(locks_[c]);
    set_next(block, heads_[c]);
    heads_[c] = block;
}

SmallBlockPool& process_block_pool() { return process_storage.pool; }

}  // namespace kelp

#if KELP_SMALL_BLOCK_POOL

namespace {

// Makes the process-wide pool ready during static initialisation and shuts it down at
// exit. Allocations made before are served by the general heap and go back to it.
struct PoolLifetime {
    PoolLifetime() { kelp::process_block_pool().init(); }
    ~PoolLifetime() { kelp::process_block_pool().shutdown(); }
};

PoolLifetime pool_lifetime;

// Each thread keeps a few freed blocks of every class for itself, so that the
// allocations of one thread mostly need no lock at all. A thread's blocks go
// back to the pool's free lists when it ends. The per-thread state is plain
// data (no constructor, no destructor), so reaching it costs no more than a
// load; only its first use registers the flush at thread exit.
constexpr std::uint16_t kCachedPerClass = kelp::SmallBlockPool::kThreadKeptBlocks;

struct ThreadBlockCache {
    void* heads[kelp::SmallBlockPool::kClassCount];
    std::uint16_t counts[kelp::SmallBlockPool::kClassCount];
    bool registered;  // the flush at thread exit is set up
    bool closed;      // the thread is ending: every block goes to the pool
};

constinit thread_local ThreadBlockCache thread_cache{};

void flush_thread_cache() {
    ThreadBlockCache& cache = thread_cache;
    cache.closed = true;
    kelp::SmallBlockPool& pool = kelp::process_block_pool();
    for (int c = 0; c < kelp::SmallBlockPool::kClassCount; ++c) {
        while (void* block = cache.heads[c]) {
            std::memcpy(&cache.heads[c], block, sizeof(void*));
            pool.release(block);
        }
        cache.counts[c] = 0;
    }
}

struct ThreadCacheFlush {
    ~ThreadCacheFlush() { flush_thread_cache(); }
};

// Whether this thread may cache blocks, setting up its flush on first use.
bool thread_cache_usable() {
    ThreadBlockCache& cache = thread_cache;
    if (cache.closed) return false;
    if (!cache.registered) {
        cache.registered = true;  // before anything below can allocate
        static thread_local ThreadCacheFlush flush;
        (void)flush;
    }
    return true;
}

void* cached_allocate(std::size_t size) {
    if (size <= kelp::SmallBlockPool::kLargestBlock) {
        ThreadBlockCache& cache = thread_cache;
        const int c = kelp::SmallBlockPool::size_class(size);
        if (void* block = cache.heads[c]) {
            if (kelp::process_block_pool().ready()) {
                std::memcpy(&cache.heads[c], block, sizeof(void*));
                --cache.counts[c];
                return block;
            }
        }
    }
    return kelp::process_block_pool().allocate(size);
}

void cached_release(void* block) {
    kelp::SmallBlockPool& pool = kelp::process_block_pool();
    const int c = pool.class_of(block);
    if (c >= 0 && pool.ready()) {
        ThreadBlockCache& cache = thread_cache;
        if (cache.counts[c] < kCachedPerClass && thread_cache_usable()) {
            std::memcpy(block, &cache.heads[c], sizeof(void*));
            cache.heads[c] = block;
            ++cache.counts[c];
            return;
        }
    }
    pool.release(block);
}

void* checked_allocate(std::size_t size) {
    for (;;) {
        if (void* block = cached_allocate(size)) return block;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void* nothrow_allocate(std::size_t size) noexcept {
    try {
        return checked_allocate(size);
    } catch (...) {
        return nullptr;
    }
}

// Over-aligned requests bypass the pool: its blocks are aligned for ordinary objects only.
void* checked_allocate_aligned(std::size_t size, std::align_val_t alignment) {
    auto align = static_cast<std::size_t>(alignment);
    if (align < sizeof(void*)) align = sizeof(void*);
    for (;;) {
        void* block = nullptr;
        if (posix_memalign(&block, align, size == 0 ? 1 : size) == 0 && block) return block;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void* nothrow_allocate_aligned(std::size_t size, std::align_val_t alignment) noexcept {
    try {
        return checked_allocate_aligned(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

void release(void* block) noexcept {
    if (block) cached_release(block);
}

}  // namespace

void* operator new(std::size_t size) { return checked_allocate(size); }
void* operator new[](std::size_t size) { return checked_allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return nothrow_allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return nothrow_allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return checked_allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return checked_allocate_aligned(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return nothrow_allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return nothrow_allocate_aligned(size, alignment);
}

void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete(void* block, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { release(block); }

#endif
