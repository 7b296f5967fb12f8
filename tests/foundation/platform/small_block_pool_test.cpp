// The small-block pool: size classes, exhaustion, the heap fallback, shutdown, and
// the global allocation functions it serves.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "foundation/platform/small_block_pool.h"

namespace kelp {
namespace {

class SmallBlockPoolTest : public ::testing::Test {
protected:
    // Creating a pool and making it ready are separate steps, so the tests that need a pool before
    // init create their own.
    void SetUp() override { pool->init(); }
    std::unique_ptr<SmallBlockPool> pool = std::make_unique<SmallBlockPool>();
};

TEST(SmallBlockPoolClasses, RequestsFindTheSmallestClassThatHoldsThem) {
    // The classes hold 32, 64, 128 and 256 bytes. An empty request still gets the smallest block,
    // and 257 yields 4, one past the last class.
    const std::pair<std::size_t, int> cases[] = {
        {0, 0}, {1, 0}, {32, 0}, {33, 1}, {64, 1}, {65, 2}, {128, 2}, {129, 3}, {256, 3}, {257, 4},
    };
    for (auto [size, expected] : cases) EXPECT_EQ(SmallBlockPool::size_class(size), expected) << size;
}

TEST_F(SmallBlockPoolTest, SmallRequestsComeFromTheirClassArenaAndLargerOnesFromTheHeap) {
    // class_of looks at the address, not the requested size; -1 means the block lies in no arena,
    // as for 257 and 5000 bytes.
    const std::pair<std::size_t, int> cases[] = {{0, 0}, {32, 0}, {33, 1}, {100, 2}, {256, 3}, {257, -1}, {5000, -1}};
    for (auto [size, expected] : cases) {
        void* block = pool->allocate(size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(pool->class_of(block), expected) << size;
        pool->release(block);
    }
}

TEST_F(SmallBlockPoolTest, HandsOutTheArenaInAscendingOrderAndRecyclesLastInFirstOut) {
    auto* first = static_cast<unsigned char*>(pool->allocate(10));
    auto* second = static_cast<unsigned char*>(pool->allocate(20));
    // Requests for 10 and 20 bytes both take a full 32-byte block, so the second starts 32 bytes
    // after the first.
    EXPECT_EQ(second, first + 32);
    pool->release(first);
    pool->release(second);
    // The block released last sits at the head of the free list and comes out first.
    EXPECT_EQ(pool->allocate(1), second);
    EXPECT_EQ(pool->allocate(1), first);
}

TEST_F(SmallBlockPoolTest, AnExhaustedClassFallsBackToTheHeapAndTheHeapBlockGoesBackThere) {
    std::vector<void*> arena_blocks;
    // The arena holds 1024 blocks of 32 bytes, so this loop takes exactly the whole class.
    for (std::size_t i = 0; i < SmallBlockPool::kArenaBytes / 32; ++i) arena_blocks.push_back(pool->allocate(32));
    // A block handed out twice would collapse in the set and bring its size below 1024.
    std::set<void*> distinct(arena_blocks.begin(), arena_blocks.end());
    EXPECT_EQ(distinct.size(), 1024u);
    for (void* block : arena_blocks) ASSERT_EQ(pool->class_of(block), 0);
    EXPECT_EQ(pool->free_blocks(0), 0u);

    void* overflow = pool->allocate(32);
    ASSERT_NE(overflow, nullptr);
    EXPECT_FALSE(pool->contains(overflow));
    EXPECT_EQ(pool->free_blocks(1), 512u);  // other classes are untouched
    // release gets no size or class, so the pool has to tell from the address that this block
    // belongs to the heap.
    pool->release(overflow);
    EXPECT_EQ(pool->free_blocks(0), 0u);  // not put on the free list

    pool->release(arena_blocks.back());
    // With one block free in the class, the request must return that very block. It also puts
    // every arena block back in use, so the loop below releases each exactly once.
    EXPECT_EQ(pool->allocate(32), arena_blocks.back());
    for (void* block : arena_blocks) pool->release(block);
    EXPECT_EQ(pool->free_blocks(0), 1024u);
}

TEST(SmallBlockPoolLifecycle, BeforeInitEverythingComesFromTheHeap) {
    auto pool = std::make_unique<SmallBlockPool>();
    // The pool has no free blocks before init, so even a request that fits the smallest class goes
    // to the heap.
    void* early = pool->allocate(16);
    EXPECT_FALSE(pool->contains(early));
    pool->init();
    pool->release(early);  // given back to the heap, not to a free list
    // The count is exactly the full arena; a heap block wrongly put on the list would make it
    // 1025.
    EXPECT_EQ(pool->free_blocks(0), 1024u);
}

TEST_F(SmallBlockPoolTest, AfterShutdownBlocksAreNeitherRecycledNorGivenToTheHeap) {
    void* block = pool->allocate(64);
    ASSERT_EQ(pool->class_of(block), 1);
    pool->shutdown();
    pool->release(block);  // the heap would fault on a pointer it never gave out
    // The released block is simply abandoned: it joins no free list, and the next request of that
    // size is served by the heap.
    EXPECT_EQ(pool->free_blocks(1), 0u);
    void* later = pool->allocate(64);
    EXPECT_FALSE(pool->contains(later));
    pool->release(later);
    pool->init();  // a pool once shut down stays shut down
    EXPECT_FALSE(pool->ready());
}

TEST_F(SmallBlockPoolTest, ConcurrentUseNeverHandsOutABlockTwice) {
    constexpr int kThreads = 4;
    std::vector<std::vector<void*>> held(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                // The sizes run from 1 to 256 and differ by thread, so the threads compete for the
                // same classes in different orders.
                for (int i = 0; i < 40; ++i) held[t].push_back(pool->allocate(static_cast<std::size_t>(1 + (i * 37 + t) % 256)));
                // Releases every other block and keeps the rest, so lists of old and new blocks
                // mix across rounds. The list shrinks from 40 to 20, then 60 to 30, and settles at
                // 39.
                for (std::size_t i = 0; i < held[t].size(); i += 2) pool->release(held[t][i]);
                std::vector<void*> kept;
                for (std::size_t i = 1; i < held[t].size(); i += 2) kept.push_back(held[t][i]);
                held[t].swap(kept);
            }
        });
    for (auto& t : threads) t.join();
    // Blocks still held by all threads must be distinct: if two threads held the same address, the
    // set would be smaller than the count.
    std::set<void*> all;
    std::size_t count = 0;
    for (auto& blocks : held) {
        all.insert(blocks.begin(), blocks.end());
        count += blocks.size();
    }
    EXPECT_EQ(all.size(), count);
    for (auto& blocks : held)
        for (void* block : blocks) pool->release(block);
    // Full arenas again means no block was lost. Blocks that came from the heap do not enter these
    // counts.
    EXPECT_EQ(pool->free_blocks(0) + pool->free_blocks(1) + pool->free_blocks(2) + pool->free_blocks(3),
              1024u + 512u + 256u + 128u);
}

#if KELP_SMALL_BLOCK_POOL

// The global allocation functions of this program are the pool's.
TEST(GlobalAllocation, OperatorNewIsServedByTheProcessPool) {
    SmallBlockPool& pool = process_block_pool();
    ASSERT_TRUE(pool.ready());
    int checked = 0;
    for (int c = 0; c < SmallBlockPool::kClassCount; ++c) {
        if (pool.free_blocks(c) == 0) continue;  // the class is in full use by the test runner
        void* block = ::operator new(SmallBlockPool::block_size(c));
        EXPECT_EQ(pool.class_of(block), c);
        ::operator delete(block);
        // The thread keeps the freed block and hands it out again first.
        void* again = ::operator new(SmallBlockPool::block_size(c));
        EXPECT_EQ(again, block);
        ::operator delete(again);
        ++checked;
    }
    // Keeps the test from passing when every class was skipped.
    EXPECT_GT(checked, 0);
    // 1000 bytes exceed the largest class of 256, so the array form must go to the heap.
    void* large = ::operator new[](1000);
    EXPECT_FALSE(pool.contains(large));
    ::operator delete[](large);
}

TEST(GlobalAllocation, AThreadKeepsAtMostItsStatedNumberOfBlocksAndGivesThemBackWhenItEnds) {
    SmallBlockPool& pool = process_block_pool();
    // The class with the largest blocks, 256 bytes each, and the fewest of them: 128.
    const int c = SmallBlockPool::kClassCount - 1;
    constexpr std::size_t kBlocks = 40;
    const std::size_t before = pool.free_blocks(c);
    // With 40 blocks or fewer free, some requests would fall back to the heap and the counts below
    // would not add up.
    ASSERT_GT(before, kBlocks);
    std::thread worker([&] {
        // Room for every pointer at once: a growing vector would take blocks of the class too.
        std::vector<void*> blocks;
        // With 8-byte pointers this is 320 bytes, above the largest class, so the vector's storage
        // stays out of the count.
        blocks.reserve(kBlocks);
        for (std::size_t i = 0; i < kBlocks; ++i) blocks.push_back(::operator new(SmallBlockPool::block_size(c)));
        // Measured after the allocations, so the check below depends on the frees alone, whatever
        // the thread took from the pool before.
        const std::size_t taken = pool.free_blocks(c);
        for (void* block : blocks) ::operator delete(block);
        // The thread keeps its stated number, the rest went back at once.
        EXPECT_EQ(pool.free_blocks(c), taken + kBlocks - SmallBlockPool::kThreadKeptBlocks);
    });
    worker.join();
    // join returns after the thread's own cleanup has run, so the blocks it kept are back in the
    // pool by now.
    EXPECT_EQ(pool.free_blocks(c), before);
}

TEST(GlobalAllocation, BlocksFreedOnOtherThreadsAreNeverHandedOutTwice) {
    // Producers allocate and fill blocks, a consumer frees them; every block
    // must still hold its own pattern when freed.
    constexpr int kThreads = 4;
    constexpr int kBlocks = 20000;
    std::atomic<int> corrupt{0};
    std::vector<std::thread> threads;
    // Each producer touches its own inner vector alone, and the consumer starts after all of them
    // are joined, so no lock is needed.
    std::vector<std::vector<unsigned char*>> handed(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kBlocks; ++i) {
                // Gives 24, 88, 152 and 216 bytes in turn, which fall into classes 0, 2, 3 and 3.
                const std::size_t size = 24u + static_cast<std::size_t>(i % 4) * 64u;
                auto* block = static_cast<unsigned char*>(::operator new(size));
                // The pattern is the thread's number plus one, so it is never zero and differs
                // between producers. A block given to two of them would show the wrong value.
                std::memset(block, t + 1, size);
                handed[static_cast<std::size_t>(t)].push_back(block);
                if (i % 3 == 0) {  // some are freed at once by their own thread
                    unsigned char* last = handed[static_cast<std::size_t>(t)].back();
                    handed[static_cast<std::size_t>(t)].pop_back();
                    if (last[0] != t + 1) ++corrupt;
                    ::operator delete(last);
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::thread consumer([&] {
        for (int t = 0; t < kThreads; ++t)
            for (unsigned char* block : handed[static_cast<std::size_t>(t)]) {
                // Byte 23 is the last byte of the smallest size, 24, so both positions exist in
                // every block.
                if (block[0] != t + 1 || block[23] != t + 1) ++corrupt;
                ::operator delete(block);
            }
    });
    consumer.join();
    EXPECT_EQ(corrupt.load(), 0);
}

TEST(GlobalAllocation, OverAlignedObjectsKeepTheirAlignment) {
    // The alignment exceeds what plain operator new promises, so new and delete for this type use
    // the forms that take an alignment.
    struct alignas(256) Wide {
        char bytes[8];
    };
    auto wide = std::make_unique<Wide>();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide.get()) % 256, 0u);
    auto many = std::make_unique<Wide[]>(3);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(many.get()) % 256, 0u);
}

int handler_calls = 0;
// operator new calls the installed handler and tries again for as long as there is one. Removing
// itself makes the next failure throw; otherwise the allocation would loop forever.
void give_up_handler() {
    ++handler_calls;
    std::set_new_handler(nullptr);
}

TEST(GlobalAllocation, FailedAllocationThrowsBadAllocAndNothrowFormsAnswerNull) {
    // Far more than any heap can supply, so each request below fails.
    const std::size_t huge = SIZE_MAX / 4;
    // volatile makes each store count, so the calls are not dropped for having an unused result.
    void* volatile result = nullptr;
    EXPECT_THROW(result = ::operator new(huge), std::bad_alloc);
    EXPECT_THROW(result = ::operator new[](huge), std::bad_alloc);
    EXPECT_THROW(result = ::operator new(huge, std::align_val_t{64}), std::bad_alloc);
    result = ::operator new(huge, std::nothrow);
    EXPECT_EQ(result, nullptr);
    result = ::operator new[](huge, std::align_val_t{64}, std::nothrow);
    EXPECT_EQ(result, nullptr);

    handler_calls = 0;
    std::set_new_handler(give_up_handler);
    EXPECT_THROW(result = ::operator new(huge), std::bad_alloc);
    EXPECT_EQ(handler_calls, 1);  // the handler runs before the failure is reported
}

#else

// Has the same name as in the other branch, so the report shows it as skipped rather than missing.
TEST(GlobalAllocation, OperatorNewIsServedByTheProcessPool) {
    GTEST_SKIP() << "the block pool is switched off in this build";
}

#endif

}  // namespace
}  // namespace kelp
