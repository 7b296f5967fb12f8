// A page that no filter changes comes back byte for byte: hand-made pages of
// many shapes, the HTML pages of the installed documentation, and hostile
// pages, fed through reads of many sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "filtering/html/html_lexer.h"
#include "support/html_lexing.h"

namespace kelp {
namespace {

namespace fs = std::filesystem;
using test::round_trip;

// Reads in binary mode, so no line ending is translated before the byte comparison. A file that
// can't be opened gives an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives the regular files at any depth below root. An empty extension list accepts every file, and
// a root that is not a directory gives an empty list, so callers decide whether that means failure
// or a skip.
std::vector<fs::path> files_below(const fs::path& root, const std::vector<std::string>& extensions) {
    std::vector<fs::path> files;
    std::error_code error;
    if (!fs::is_directory(root, error)) return files;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
         it != end; it.increment(error)) {
        if (error) break;
        const auto extension = it->path().extension().string();
        if (it->is_regular_file(error) &&
            (extensions.empty() || std::find(extensions.begin(), extensions.end(), extension) != extensions.end()))
            files.push_back(it->path());
    }
    // Directory order is unspecified; sorting keeps the choices made by index in
    // InstalledDocumentationPages the same from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(HtmlRoundTripTest, HandMadePagesInReadsOfEverySize) {
    const auto files = files_below(fs::path(KELP_SOURCE_DIR) / "fuzz/corpus/html_lexer", {});
    // A missing corpus directory gives no files, and without this check the loop would pass with
    // nothing tested.
    ASSERT_GE(files.size(), 10u);
    for (const auto& file : files) {
        const std::string page = read_file(file);
        // The last size asks for one byte more than the page holds, and it also gives an empty
        // page one round.
        for (std::size_t size = 1; size <= page.size() + 1; ++size)
            ASSERT_EQ(round_trip(page, {size}), page) << file << " in reads of " << size;
        EXPECT_EQ(round_trip(page, {1, 2, 3, 1024, 5}), page) << file;
    }
}

TEST(HtmlRoundTripTest, InstalledDocumentationPages) {
    const auto files = files_below("/usr/share/doc", {".html", ".htm"});
    if (files.empty()) GTEST_SKIP() << "no HTML documentation installed below /usr/share/doc";
    std::size_t bytes = 0;
    constexpr std::size_t kSmallReadBudget = 4 << 20;
    std::size_t small_read_bytes = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string page = read_file(files[i]);
        bytes += page.size();
        EXPECT_EQ(round_trip(page), page) << files[i];
        // Small reads for every fourth page, a few sizes each, taking turns, up to a budget of
        // pages so that the sanitizer build on a loaded machine stays quick.
        if (i % 4 != 0 || small_read_bytes > kSmallReadBudget) continue;
        // Counted after the check, so the page that crosses the budget is still tested in full.
        small_read_bytes += page.size();
        // i is a multiple of 4 here and there are 7 sizes, so each size gets its turn: i = 0 takes
        // 2 and 33, i = 4 takes 1023 and 2.
        const std::vector<std::size_t> sizes = {2, 7, 31, 33, 1023, 1025, 4096};
        for (std::size_t size : {sizes[i % sizes.size()], sizes[(i + 3) % sizes.size()]})
            ASSERT_EQ(round_trip(page, {size}), page) << files[i] << " in reads of " << size;
        ASSERT_EQ(round_trip(page, {1, 5, 2, 31, 3}), page) << files[i] << " in mixed reads";
        if (i % 16 == 0 && page.size() <= 256 * 1024) {  // and byte by byte for some
            ASSERT_EQ(round_trip(page, {1}), page) << files[i] << " in reads of 1";
        }
    }
    RecordProperty("pages", static_cast<int>(files.size()));
    RecordProperty("bytes", static_cast<int>(bytes));
}

TEST(HtmlRoundTripTest, HostilePages) {
    std::vector<std::pair<std::string, std::string>> pages;
    // The dashes are followed by a blank, never by ">", so the comment stays open through 3 MiB of
    // possible ends.
    pages.emplace_back("unclosed comment", "<p>x</p><!-- " + std::string(3 << 20, '-') + " <p>");
    pages.emplace_back("cut-off tag", "<p>x</p><a href=\"" + std::string(100000, 'h') + "\" title='t");
    std::string attributes = "<div";
    // The names all differ, while separators and values vary: "\ta0", " a1=v", " a2", "\ta3=v".
    for (int i = 0; i < 100000; ++i) attributes += (i % 3 ? " a" : "\ta") + std::to_string(i) + (i % 2 ? "=v" : "");
    pages.emplace_back("100,000 attributes", attributes + ">x</div>");
    pages.emplace_back("100,000 repeats", "<p" + std::string(100000, ' ') + [] {
        std::string same;
        for (int i = 0; i < 100000; ++i) same += " X=1";
        return same;
    }() + ">");
    std::string scripts;
    // "</script" before a quote is no end tag, because the name must be followed by a blank, "/"
    // or ">". Only the one after the newline closes the script.
    for (int i = 0; i < 2000; ++i)
        scripts += "<script>var s = \"</script\"; t = '</scr' + \"ipt>\"; // it's\n</script><p>\"'</p>";
    pages.emplace_back("scripts with quotes", scripts);
    pages.emplace_back("unclosed script", "<script>" + std::string(5 << 20, '<'));
    pages.emplace_back("unclosed declaration", "<!DOCTYPE " + std::string(3 << 20, 'd'));
    // 1,800,000 bytes without a single ">", so no tag or declaration is ever completed.
    pages.emplace_back("all markup starts", [] {
        std::string starts;
        for (int i = 0; i < 200000; ++i) starts += "<</<!<?<a";
        return starts;
    }());
    for (const auto& [name, page] : pages) {
        EXPECT_EQ(round_trip(page), page) << name;
        EXPECT_EQ(round_trip(page, {1, 3, 7, 64}), page) << name;
    }

    // 50 MiB of text, in socket-sized reads.
    const std::string text = "<p>" + std::string(50 << 20, 't') + "</p>";
    // The odd read size moves the read boundaries against any power-of-two buffer.
    EXPECT_EQ(round_trip(text, {4093}), text);
}

}  // namespace
}  // namespace kelp
