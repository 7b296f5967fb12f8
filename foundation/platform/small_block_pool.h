// The small-block allocator behind the global operator new and operator delete:
// four size classes of 32, 64, 128 and 256 bytes, each served from its own arena of
// 32768 bytes lying in the pool object, with the general heap as the fallback.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace kelp {

// The lock of one size class. Its only work is two pointer moves, so waiters spin
// (yielding after a while) instead of sleeping in the kernel.
class BlockClassLock {
public:
    constexpr BlockClassLock() = default;
    void lock() {
        int spins = 0;
        while (held_.exchange(true, std::memory_order_acquire)) {
            while (held_.load(std::memory_order_relaxed)) {
                if (++spins > 64) {
                    std::this_thread::yield();
                    spins = 0;
                }
            }
        }
    }
    bool try_lock() {
        return !held_.load(std::memory_order_relaxed) &&
               !held_.exchange(true, std::memory_order_acquire);
    }
    void unlock() { held_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> held_{false};
};

class SmallBlockPool {
public:
    static constexpr int kClassCount = 4;
    static constexpr std::size_t kArenaBytes = 32768;
    static constexpr std::size_t kSmallestBlock = 32;
    static constexpr std::size_t kLargestBlock = 256;
    // Where the pool serves the global allocation functions, each thread keeps up to this
    // many freed blocks of every class for itself; further ones go back to the pool.
    static constexpr std::uint16_t kThreadKeptBlocks = 16;

    // Not ready: every request goes to the general heap until init runs.
    constexpr SmallBlockPool() = default;
    SmallBlockPool(const SmallBlockPool&) = delete;
    SmallBlockPool& operator=(const SmallBlockPool&) = delete;

    // Chains every arena into its free list in ascending address order, then the pool
    // is ready. Nothing when it already is or has been shut down.
    void init();
    // From now on blocks are neither handed out nor recycled.
    void shutdown();

    // A block of at least size bytes, from the class's free list when the pool is ready
    // and size <= 256, else from the general heap; null when the heap has none.
    void* allocate(std::size_t size);
    // Gives a block back: arena blocks to their free list (dropped after shutdown),
    // any other pointer to the general heap.
    void release(void* block);

    // The class of a request of size bytes (0..3; 4 and above are beyond the pool).
    static int size_class(std::size_t size) {
        if (size <= kSmallestBlock) return 0;
        return std::bit_width(size - 1) - std::bit_width(kSmallestBlock - 1);
    }
    static std::size_t block_size(int size_class) { return kSmallestBlock << size_class; }

    bool ready() const { return state_.load(std::memory_order_acquire) == kReady; }
    // Whether the pointer lies in one of the four arenas.
    bool contains(const void* block) const;
    // The class whose arena holds the pointer, or -1.
    int class_of(const void* block) const;
    // The number of blocks on a class's free list.
    std::size_t free_blocks(int size_class) const;

private:
    enum State : int { kNotReady = 0, kReady = 1, kShutDown = 2 };

    std::atomic<int> state_{kNotReady};
    mutable BlockClassLock locks_[kClassCount];
    void* heads_[kClassCount] = {};
    alignas(64) unsigned char arenas_[kClassCount][kArenaBytes] = {};
};

// The process-wide pool. It becomes ready during static initialisation and shuts down
// at exit; it is never destroyed, so releases from late static destructors stay safe.
SmallBlockPool& process_block_pool();

}  // namespace kelp
