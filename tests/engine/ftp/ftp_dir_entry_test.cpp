// Directory entries built from listing lines: kinds, paths, sizes and times,
// the order of display, and the names that are never linked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ftp/ftp_dir_entry.h"
#include "support/scoped_time_zone.h"

namespace kelp {
namespace {

using namespace std::string_literals;

// Fixed so that dates without a year resolve alike on every run: `Mar  5 14:07` becomes 5 March
// 2024.
constexpr std::int64_t now = 1718452800;  // 2024-06-15 12:00:00 UTC

// Ignores what add_line returns, so a refused line shows only as a missing entry. Tests that index
// the result therefore check its size first or compare the names.
std::vector<FtpDirEntry> list(const std::string& path, const std::vector<std::string>& lines) {
    FtpDirListing listing(path, now);
    for (const std::string& line : lines) listing.add_line(line);
    return listing.take_entries();
}

std::vector<std::string> names(const std::vector<FtpDirEntry>& entries) {
    std::vector<std::string> result;
    for (const auto& entry : entries) result.push_back(entry.name);
    return result;
}

TEST(FtpDirListing, KindsPathsSizesAndLinks) {
    // The lines go in as docs, huge.iso, latest, null, sub, but the entries come out with
    // directories first. The indexes below follow that order: 1 is sub and 2 is huge.iso.
    auto entries = list("pub", {
        "drwxr-xr-x 2 o g 4096 Mar  5 14:07 docs",
        "-rw-r--r-- 1 o g 5368709120 Mar  5  2003 huge.iso",
        "lrwxrwxrwx 1 o g 7 Mar  5 14:07 latest -> releases/1.2",
        "crw-rw-rw- 1 root root 1, 3 Mar  5 14:07 null",
        "+/,\tsub",
    });
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(names(entries), (std::vector<std::string>{"docs", "sub", "huge.iso", "latest", "null"}));

    EXPECT_EQ(entries[0].kind, FtpDirEntry::Directory);
    EXPECT_EQ(entries[0].path, "pub/docs");
    EXPECT_EQ(entries[2].kind, FtpDirEntry::File);
    // The value is 5 * 2^30, which a 32-bit size could not hold.
    EXPECT_EQ(entries[2].size, 5368709120u);
    EXPECT_EQ(entries[3].kind, FtpDirEntry::Link);
    EXPECT_EQ(entries[3].link_target, "releases/1.2");
    EXPECT_EQ(entries[4].kind, FtpDirEntry::Other);
    // The line `+/,\tsub` carries neither a size nor a time, so the size is 0 and the time empty.
    EXPECT_EQ(entries[1].size, 0u);
    EXPECT_TRUE(entries[1].time.is_empty());

    // A listing of "." adds no prefix, while one of "pub" gives "pub/docs".
    EXPECT_EQ(list(".", {"-rw-r--r-- 1 o g 1 Mar  5 14:07 top"})[0].path, "top");
}

TEST(FtpDirListing, DirectoriesFirstThenNamesIgnoringCase) {
    // The underscore (0x5F) sorts before A, so letters compare as lower case (a is 0x61); as upper
    // case, A (0x41) would come first. The bytes from 0xC3 up sort last, so they compare as
    // unsigned.
    auto entries = list(".", {
        "-rw-r--r-- 1 o g 1 Mar  5 14:07 b.txt",
        "-rw-r--r-- 1 o g 1 Mar  5 14:07 A",
        "drwxr-xr-x 2 o g 1 Mar  5 14:07 c",
        "drwxr-xr-x 2 o g 1 Mar  5 14:07 B-dir",
        "-rw-r--r-- 1 o g 1 Mar  5 14:07 \xC3\xA9t\xC3\xA9",
        "-rw-r--r-- 1 o g 1 Mar  5 14:07 _under",
    });
    EXPECT_EQ(names(entries),
              (std::vector<std::string>{"B-dir", "c", "_under", "A", "b.txt", "\xC3\xA9t\xC3\xA9"}));
}

TEST(FtpDirListing, WallClockTimesShowAsListedInAnyZone) {
    test::ScopedTimeZone time_zone;
    // In these POSIX strings the sign counts west of Greenwich: EST5EDT is five hours behind UTC
    // and JST-9 nine hours ahead, so an unwanted conversion would show in either direction.
    for (const char* zone : {"UTC0", "EST5EDT", "JST-9"}) {
        time_zone.set(zone);
        auto entries = list(".", {"-rw-r--r-- 1 o g 1 Mar  5  2003 dated",
                                  "-rw-r--r-- 1 o g 1 Mar  5 14:07 timed",
                                  "+m4102444800,r,\tfuture"});
        // Sorted by name, the entries are dated, future, timed, hence the exact time at index 1.
        ASSERT_EQ(entries.size(), 3u);
        DateTime expected;
        expected.set(2003, 3, 5, 0, 0, 0);
        EXPECT_EQ(entries[0].time, expected) << zone;
        expected.set(2024, 3, 5, 14, 7, 0);
        EXPECT_EQ(entries[2].time, expected) << zone;
        // An exact time (past 2038) is shown in local time.
        DateTime local;
        local.set_from_time(4102444800);
        EXPECT_EQ(entries[1].time, local) << zone;
        // 4102444800 is 2100-01-01 00:00 UTC, which is still 31 December 2099 in the EST5EDT zone.
        EXPECT_GE(entries[1].time.year, 2099) << zone;
    }
}

TEST(FtpDirListing, TimesBeyondTheCalendarAreLeftEmpty) {
    // The first time lies some three million years ahead and the second has a five-digit year.
    // Both entries are kept and lose just their time.
    auto entries = list(".", {"+m99999999999999,r,\tfar", "-rw-r--r-- 1 o g 1 Mar 5 99999 years"});
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].time.is_empty());
    EXPECT_TRUE(entries[1].time.is_empty());
}

TEST(FtpDirListing, NamesThatAreNoPlainNamesAreSkipped) {
    FtpDirListing listing("pub", now);
    // The `s` suffix on the line with the zero byte keeps what follows it; a plain literal would
    // convert to a string that ends there.
    const std::string unsafe[] = {
        "-rw-r--r-- 1 o g 1 Mar  5 14:07 ../../etc/passwd",
        "-rw-r--r-- 1 o g 1 Mar  5 14:07 a/b",
        "-rw-r--r-- 1 o g 1 Mar  5 14:07 a\\b",
        "-rw-r--r-- 1 o g 1 Mar  5 14:07 bell\x07",
        "-rw-r--r-- 1 o g 1 Mar  5 14:07 nul\0inside"s,
        "-rw-r--r-- 1 o g 1 Mar  5 14:07 del\x7F",
        "-rw-r--r-- 1 o g 1 Mar  5 14:07 tab\there",
        "-rw-r--r-- 1 o g 1 Mar  5 14:07 ",
        "+r,\t/etc/passwd",
        "+r,\t",
        "04-27-00  09:09PM       <DIR>          ..\\windows",
    };
    for (const std::string& line : unsafe) EXPECT_FALSE(listing.add_line(line)) << line;
    // Each refused line counts as dropped, including those whose name is empty.
    EXPECT_EQ(listing.dropped(), std::size(unsafe));
    // Refused lines do not spoil the listing: a later good line is still taken, and a blank inside
    // a name is allowed.
    EXPECT_TRUE(listing.add_line("-rw-r--r-- 1 o g 1 Mar  5 14:07 fine name.txt"));
    auto entries = listing.take_entries();
    EXPECT_EQ(names(entries), (std::vector<std::string>{"fine name.txt"}));

    // Only the whole names "." and ".." are refused as dots, and bytes above 0x7F pass, so UTF-8
    // names stay usable.
    EXPECT_TRUE(is_safe_entry_name("..."));
    EXPECT_TRUE(is_safe_entry_name("caf\xC3\xA9"));
    EXPECT_FALSE(is_safe_entry_name("."));
    EXPECT_FALSE(is_safe_entry_name(".."));
}

TEST(FtpDirListing, EmptyDirectoriesAndUnusableListings) {
    FtpDirListing empty("pub", now);
    empty.add_line("total 0");
    empty.add_line("drwxr-xr-x 2 o g 4096 Mar  5 14:07 .");
    empty.add_line("drwxr-xr-x 9 o g 4096 Mar  5 14:07 ..");
    // The dot lines give no entries, yet they show that a directory was listed. That tells an
    // empty directory, which succeeded, from a reply without any usable line.
    EXPECT_TRUE(empty.saw_dot_entry());
    EXPECT_TRUE(empty.succeeded());
    EXPECT_TRUE(empty.take_entries().empty());

    FtpDirListing nothing("pub", now);
    nothing.add_line("total 0");
    nothing.add_line("");
    EXPECT_FALSE(nothing.succeeded());

    FtpDirListing only_unsafe("pub", now);
    only_unsafe.add_line("-rw-r--r-- 1 o g 1 Mar  5 14:07 a/b");
    // A line whose name is refused does not count towards success, even though its layout parsed.
    EXPECT_FALSE(only_unsafe.succeeded());
}

TEST(FtpDirListing, EntryCountIsBounded) {
    FtpDirListing listing(".", now);
    const std::size_t extra = 5;
    // Runs five lines past the limit; those five must be counted as dropped and not stored.
    for (std::size_t i = 0; i < FtpDirListing::max_entries + extra; ++i)
        listing.add_line("+r,s1,\tf" + std::to_string(i));
    EXPECT_EQ(listing.dropped(), extra);
    EXPECT_EQ(listing.take_entries().size(), FtpDirListing::max_entries);
}

}  // namespace
}  // namespace kelp
