// The category cache: its file read line by line, the first put winning, the age rules
// of the expiry pass, saving through a fresh file, the hosts it refuses, its bound, and
// the life cycle of open, close and clear with its expiry task.
#include "filtering/categories/category_cache.h"

#include <atomic>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/time/date_text.h"
#include "support/capture_log.h"
#include "support/calendar_day.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

using test::read_file;
using test::ScratchDirectory;
using test::local_time_text;
using test::write_file;

constexpr long long kDay = 86400;

// A fixed "now" in the future, so that the construction time of a cache counts as long
// past for its first expiry pass.
std::time_t fixed_now() {
    return test::local_seconds(2031, 3, 14, 12, 0, 0);
}

// Builds one line as the cache itself writes it: host, colon, category, '@' and the local time,
// ended by CR LF. Tests use it to give entries ages that put() cannot give them.
std::string cache_line(const std::string& host, const std::string& category, std::time_t made) {
    return host + ": " + category + " @" + local_time_text(made) + "\r\n";
}

// Gives the category, or "(none)" when get() finds nothing, so that one comparison checks both the
// hit and its value.
std::string category_of(CategoryCache& cache, std::string_view host) {
    std::string category;
    return cache.get(host, category) ? category : "(none)";
}

// The cache is given the timer's address, so the timer is declared first and outlives it. As the
// timer stands still, expiry runs only when a test calls expire_at().
class CategoryCacheTest : public ::testing::Test {
protected:
    // A timer that never ticks by itself.
    CategoryCacheTest() : timer([] { return 0u; }, false), cache(&timer) {}

    std::string path() const { return scratch.file("categorycache"); }

    ScratchDirectory scratch;
    TimerService timer;
    CategoryCache cache;
};

TEST_F(CategoryCacheTest, LoadTakesWellFormedLinesAndSkipsTheRest) {
    const std::time_t now = fixed_now();
    // Four of the lines are good. Spaces around host, category and time are trimmed, a bare LF
    // ends a line as well as CR LF, and an hour padded with a space is read as 9. In "x@y @..."
    // the first '@' belongs to the category and the later one starts the time.
    write_file(path(), cache_line("good.com", "News", now) +
                           "  spaced.org :  Adult Sites @" + local_time_text(now) + "  \r\n" +
                           "at.org: x@y @" + local_time_text(now) + "\n" +
                           "no-at.com: News " + local_time_text(now) + "\r\n" +
                           "at-first.com@2031-01-01 1:00:00: News\r\n" +
                           "bad-time.com: News @yesterday\r\n" +
                           ": News @" + local_time_text(now) + "\r\n" +
                           "empty-category.com:  @" + local_time_text(now) + "\r\n" +
                           "bad host.com: News @" + local_time_text(now) + "\r\n" +
                           "a/b.com: News @" + local_time_text(now) + "\r\n" +
                           "\r\n" + "nine.am: Early @2031-03-14  9:05:00\r\n");
    ASSERT_TRUE(cache.open(path()));
    EXPECT_EQ(cache.size(), 4u);
    EXPECT_EQ(category_of(cache, "good.com"), "News");
    EXPECT_EQ(category_of(cache, "spaced.org"), "Adult Sites");
    EXPECT_EQ(category_of(cache, "at.org"), "x@y");
    EXPECT_EQ(category_of(cache, "nine.am"), "Early");
    for (const char* host : {"no-at.com", "at-first.com", "bad-time.com", "empty-category.com", "bad host.com"})
        EXPECT_EQ(category_of(cache, host), "(none)") << host;
    // Skipped lines do not count as a change, so loading a damaged file does not by itself cause
    // it to be rewritten.
    EXPECT_FALSE(cache.changed());
}

TEST_F(CategoryCacheTest, AMissingFileGivesAnEmptyCache) {
    // A missing file is normal for open(), which succeeds with an empty cache, while load() alone
    // reports that it read nothing.
    EXPECT_TRUE(cache.open(path()));
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_FALSE(cache.load());
}

TEST_F(CategoryCacheTest, TheFirstPutWinsAndEveryPutMarksAChange) {
    cache.put("example.com", "News");
    EXPECT_TRUE(cache.changed());
    // Opening throws away the entry put before it, which is why the same host is put again on the
    // next line.
    ASSERT_TRUE(cache.open(path()));  // loads the (missing) file: empty and unchanged
    cache.put("example.com", "News");
    ASSERT_TRUE(cache.save());
    EXPECT_FALSE(cache.changed());
    const std::string saved = read_file(path());
    // The put changes neither category nor time, yet it sets the changed flag. The flag means
    // "something was put since the last save", not "the file would differ", and the save below
    // writes the same bytes again.
    cache.put("example.com", "Adult");
    EXPECT_TRUE(cache.changed());
    EXPECT_EQ(category_of(cache, "example.com"), "News");
    ASSERT_TRUE(cache.save());
    EXPECT_EQ(read_file(path()), saved);  // the time stayed too
}

TEST_F(CategoryCacheTest, HostsThatCouldBreakTheFileAreNeverCached) {
    const std::string long_host(256, 'a');
    // Each of these would be misread or is outside the accepted characters: a line end would start
    // an entry of its own in the file, and a colon would end the host too early. The NUL case
    // passes its length of 8, since the constructor would otherwise stop at the NUL. The last is
    // 256 characters, one over the limit.
    for (const std::string& host : {std::string("evil.com\r\nplanted.com"), std::string("a b.com"),
                                    std::string("[::1]"), std::string("x.com:80"), std::string(""),
                                    std::string("caf\xc3\xa9.com"), std::string("nul\0.com", 8), long_host}) {
        cache.put(host, "Adult");
        EXPECT_EQ(category_of(cache, host), "(none)") << host;
    }
    cache.put("fine_host-1.example.com", "");
    // Counts over all the refused puts at once, so nothing was stored under some altered form of a
    // host either.
    EXPECT_EQ(cache.size(), 0u);
    cache.put("fine_host-1.example.com", "News");
    // With 255 characters this is the longest host that is still taken.
    cache.put(std::string(255, 'a'), "News");
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_TRUE(is_cacheable_host("Upper.Case.COM"));
}

TEST_F(CategoryCacheTest, SavedLinesReadBackTheSame) {
    ASSERT_TRUE(cache.open(path()));
    cache.put("one.com", "News");
    cache.put("two.org", "Adult Sites");
    ASSERT_TRUE(cache.save());
    const std::string text = read_file(path());
    EXPECT_NE(text.find("one.com: News @"), std::string::npos);
    EXPECT_NE(text.find("two.org: Adult Sites @"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path()), {}), 1);

    CategoryCache again(&timer);
    ASSERT_TRUE(again.open(path()));
    EXPECT_EQ(again.size(), 2u);
    EXPECT_EQ(category_of(again, "two.org"), "Adult Sites");
    ASSERT_TRUE(again.save());
    // Only the length is compared, which holds in whatever order the lines are written.
    EXPECT_EQ(read_file(path()).size(), text.size());
}

TEST_F(CategoryCacheTest, ExpiryRemovesEntriesOlderThanTheLimitOrFromTheFuture) {
    const std::time_t now = fixed_now();
    // The four times sit on both sides of the two limits: an age of exactly 31 days is still
    // allowed and one second more is not, while an entry made one second after "now" is removed as
    // coming from the future.
    write_file(path(), cache_line("old.com", "A", now - 31 * kDay - 1) + cache_line("limit.com", "A", now - 31 * kDay) +
                           cache_line("fresh.com", "A", now) + cache_line("future.com", "A", now + 1));
    ASSERT_TRUE(cache.open(path()));
    cache.expire_at(now);
    // Four entries are no crowd, so the age limit stays at its full value.
    EXPECT_EQ(cache.max_age(), CategoryCache::kMaxAgeSeconds);
    EXPECT_EQ(category_of(cache, "old.com"), "(none)");
    EXPECT_EQ(category_of(cache, "future.com"), "(none)");
    EXPECT_EQ(category_of(cache, "limit.com"), "A");
    EXPECT_EQ(category_of(cache, "fresh.com"), "A");
    // Removals are saved at once.
    const std::string saved = read_file(path());
    EXPECT_EQ(saved.find("old.com"), std::string::npos);
    EXPECT_NE(saved.find("limit.com"), std::string::npos);
    // A second pass within a minute does nothing, one a minute later ages limit.com out.
    cache.expire_at(now + 59);
    EXPECT_EQ(category_of(cache, "limit.com"), "A");
    cache.expire_at(now + 60);
    EXPECT_EQ(category_of(cache, "limit.com"), "(none)");
}

TEST_F(CategoryCacheTest, ACrowdedCacheLowersItsAgeLimitPassByPass) {
    const std::time_t now = fixed_now();
    std::string text;
    // The condition i + 1 < kCrowded makes one host fewer than kCrowded; the fifteen-day entry
    // added after the loop brings the cache to exactly that size, which already counts as crowded.
    for (std::size_t i = 0; i + 1 < CategoryCache::kCrowded; ++i)
        text += cache_line("host" + std::to_string(i) + ".com", "A", now);
    text += cache_line("fifteen-days.com", "A", now - 15 * kDay);
    write_file(path(), text);
    ASSERT_TRUE(cache.open(path()));
    ASSERT_EQ(cache.size(), CategoryCache::kCrowded);

    cache.expire_at(now);
    // 31 days are 2,678,400 seconds, and two thirds of that are 1,785,600, or 20 days and 16
    // hours. The fifteen-day entry is younger, so this pass removes nothing.
    EXPECT_EQ(cache.max_age(), 20 * kDay + 16 * 3600);  // two thirds of 31 days
    EXPECT_EQ(cache.size(), CategoryCache::kCrowded);
    cache.expire_at(now + 60);
    // Two thirds again give 1,190,400 seconds, a little under 14 days. The entry goes in this same
    // pass, so the limit is lowered before the ages are checked.
    EXPECT_EQ(cache.max_age(), (20 * kDay + 16 * 3600) * 2 / 3);
    EXPECT_EQ(cache.size(), CategoryCache::kCrowded - 1);
    cache.expire_at(now + 120);
    // One entry fewer is no longer a crowd, so the limit goes straight back to 31 days and not up
    // step by step.
    EXPECT_EQ(cache.max_age(), CategoryCache::kMaxAgeSeconds);
    EXPECT_EQ(cache.size(), CategoryCache::kCrowded - 1);
}

TEST_F(CategoryCacheTest, NewHostsBeyondTheBoundAreRefused) {
    // The cache fills up to kMaxEntries and then turns new hosts away; it does not drop old ones
    // to make room, so the very first host still answers.
    for (std::size_t i = 0; i < CategoryCache::kMaxEntries; ++i) cache.put("h" + std::to_string(i) + ".com", "A");
    cache.put("one-more.com", "A");
    EXPECT_EQ(cache.size(), CategoryCache::kMaxEntries);
    EXPECT_EQ(category_of(cache, "one-more.com"), "(none)");
    EXPECT_EQ(category_of(cache, "h0.com"), "A");
}

TEST_F(CategoryCacheTest, OpenSchedulesTheExpiryTaskAndCloseSavesAndStopsIt) {
    ASSERT_TRUE(cache.open(path()));
    EXPECT_EQ(timer.task_count(), 1u);
    EXPECT_EQ(cache.path(), path());
    cache.put("example.com", "News");
    // Closing does three things that are checked below: it saves the pending entry, takes the
    // expiry task off the timer, and forgets the path.
    cache.close();
    EXPECT_EQ(timer.task_count(), 0u);
    EXPECT_EQ(cache.path(), "");
    EXPECT_NE(read_file(path()).find("example.com: News @"), std::string::npos);
    // Closed, the cache still answers and takes entries, in memory only.
    cache.put("memory.com", "News");
    EXPECT_EQ(category_of(cache, "memory.com"), "News");
    // Without a path there is nowhere to save to, so save() reports failure and the old file is
    // left as it was.
    EXPECT_FALSE(cache.save());
    EXPECT_EQ(read_file(path()).find("memory.com"), std::string::npos);
    // Opening again replaces what memory held with the file.
    ASSERT_TRUE(cache.open(path()));
    EXPECT_EQ(category_of(cache, "memory.com"), "(none)");
    EXPECT_EQ(category_of(cache, "example.com"), "News");
    ASSERT_TRUE(cache.open(""));
    EXPECT_EQ(timer.task_count(), 0u);
}

TEST_F(CategoryCacheTest, AReloadStartsWithAnEmptyCacheAndNoFile) {
    ASSERT_TRUE(cache.open(path()));
    cache.put("example.com", "News");
    // The server's reload: close (which saves), then clear, then open again.
    cache.close();
    ASSERT_TRUE(std::filesystem::exists(path()));
    // The file is deleted although close() has already emptied path(), so the cache must remember
    // which file it last had open. If the file stayed, the open below would bring the old entries
    // back.
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_FALSE(std::filesystem::exists(path()));
    ASSERT_TRUE(cache.open(path()));
    EXPECT_EQ(cache.size(), 0u);
}

TEST_F(CategoryCacheTest, AFileThatCannotBeWrittenIsReportedAndMemoryKept) {
    test::LogCapture log;
    const std::string folder = scratch.file("missing-folder");
    // Opening succeeds even when the folder does not exist, because it cannot be told from a first
    // start without a file. The trouble shows only at the save, which fails and leaves the entries
    // in memory.
    ASSERT_TRUE(cache.open(folder + "/categorycache"));
    cache.put("example.com", "News");
    EXPECT_FALSE(cache.save());
    EXPECT_EQ(category_of(cache, "example.com"), "News");
    // The directory is a file: the cache path names a directory entry that cannot be read.
    std::filesystem::create_directory(scratch.file("dir"));
    CategoryCache on_directory(&timer);
    ASSERT_TRUE(on_directory.open(scratch.file("dir")));
    on_directory.put("example.com", "News");
    // Here the path exists but is a directory, so the saved file cannot take its place.
    EXPECT_FALSE(on_directory.save());
    EXPECT_TRUE(log.has_line_ending("ERROR: Error saving category cache to " + scratch.file("dir")));
}

TEST_F(CategoryCacheTest, SavingWhileHostsArriveWritesWholeLines) {
    ASSERT_TRUE(cache.open(path()));
    // Set by the writer thread and read by the loop below, hence atomic.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) cache.put("w" + std::to_string(i) + ".example.com", "News");
        done = true;
    });
    int saves = 0;
    // Goes on until the writer has finished, and makes at least three saves even if it finishes
    // early.
    while (!done || saves < 3) {
        ASSERT_TRUE(cache.save());
        ++saves;
        // A new reader for every turn loads just what the last save wrote. Only this thread saves,
        // so the file does not change between this load and the read_file() below.
        CategoryCache reader(&timer);
        ASSERT_TRUE(reader.open(path()));
        const std::string text = read_file(path());
        std::size_t lines = 0;
        for (char c : text) lines += c == '\n';
        // The hosts are all different, so each whole line gives one entry. A line cut short or
        // mixed with another would be skipped by the reader and leave it with fewer entries than
        // there are line ends.
        EXPECT_EQ(reader.size(), lines);
    }
    writer.join();
}

}  // namespace
}  // namespace kelp
