// The category database: host categories answered from the cache first and stored in it,
// classification storing the host's category, loading a file, new tables swapped in
// whole while other threads read, and scopes asking it for "@name" items.
#include "filtering/categories/category_database.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "filtering/categories/category_cache.h"
#include "filtering/scope/scope.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/url/url.h"
#include "support/capture_log.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

using test::ScratchDirectory;
using test::write_file;

// Drives a database over a cache and checks both ends: what the database answers, and what
// cached() then finds in the cache. The fixture loads this text before each of its tests, and a
// test that needs other tables loads them over it. A cached host hides the tables, so results
// depend on which hosts were asked before a reload. The last test works on the process-wide
// database and cache instead, and has to empty both when it ends.
const char* const kGamblingFile =
    "category = Gambling\nmin_score = 2\nwords = casino.! poker.!\ndomain = bets.example\ndomain = *casino*\n"
    "category = News\ndomain = daily.example\n";

void load_text(CategoryDatabase& database, const std::string& text) {
    MemoryStream in(text);
    database.load(in);
}

// Gives "(none)" for a miss, so that a host stored with an empty category would still look
// different from one not stored.
std::string cached(CategoryCache& cache, std::string_view host) {
    std::string category;
    return cache.get(host, category) ? category : "(none)";
}

class CategoryDatabaseTest : public ::testing::Test {
protected:
    CategoryDatabaseTest() : database(&cache) { load_text(database, kGamblingFile); }

    // Declared before the database, which keeps a pointer to it: members are built in this order
    // and destroyed in reverse, so the cache outlives its user.
    CategoryCache cache;
    CategoryDatabase database;
};

TEST_F(CategoryDatabaseTest, HostCategoriesComeFromTheCacheFirstAndGoIntoIt) {
    EXPECT_EQ(database.category_of_host("www.bets.example"), "Gambling");
    EXPECT_EQ(cached(cache, "www.bets.example"), "Gambling");
    EXPECT_EQ(database.category_of_host("bigcasino.org"), "Gambling");
    // Hosts without a category are not cached.
    EXPECT_EQ(database.category_of_host("plain.org"), "");
    EXPECT_EQ(cached(cache, "plain.org"), "(none)");
    // The cache answers even when the file has changed since.
    load_text(database, "category = News\ndomain = bets.example\n");
    // This host was asked before the reload, so its old answer is still cached. "bets.example"
    // itself never was, so it reaches the new tables and gives "News".
    EXPECT_EQ(database.category_of_host("www.bets.example"), "Gambling");
    EXPECT_EQ(database.category_of_host("bets.example"), "News");
    cache.put("plain.org", "Sports");
    EXPECT_EQ(database.category_of_host("plain.org"), "Sports");
}

TEST_F(CategoryDatabaseTest, ABestCategoryBecomesTheHostsCategory) {
    ClassifyResult result;
    EXPECT_TRUE(database.classify("games.example", "Casino night: poker and more", result, kClassifySkipMarkup));
    EXPECT_EQ(result.best_category(), "Gambling");
    // No domain line covers this host, so the answer can only be the one classify() stored.
    EXPECT_EQ(database.category_of_host("games.example"), "Gambling");

    EXPECT_FALSE(database.classify("calm.example", "nothing here", result, 0));
    EXPECT_EQ(cached(cache, "calm.example"), "(none)");
    EXPECT_TRUE(database.classify("", "casino poker", result, 0));
    // Only "games.example" is stored: a text without a best category adds nothing, and neither
    // does a match for an empty host.
    EXPECT_EQ(cache.size(), 1u);
}

TEST_F(CategoryDatabaseTest, LoadingAFileOrAMissingOne) {
    ScratchDirectory scratch;
    write_file(scratch.file("categories.cfg"), "category = Sports\r\nword = football\r\ncategory = News\r\n");
    EXPECT_TRUE(database.load_file(scratch.file("categories.cfg")));
    ASSERT_EQ(database.category_count(), 2u);
    EXPECT_EQ(database.category_name(0), "Sports");
    EXPECT_EQ(database.category_name(1), "News");
    EXPECT_EQ(database.category_name(2), "");
    EXPECT_NE(database.file_checksum(), 0u);

    // A missing file still counts as loaded. It replaces the two categories above with the single
    // placeholder and sets the checksum back to 0.
    EXPECT_TRUE(database.load_file(scratch.file("missing.cfg")));
    ASSERT_EQ(database.category_count(), 1u);
    EXPECT_EQ(database.category_name(0), "Unknown");
    EXPECT_EQ(database.file_checksum(), 0u);
}

TEST_F(CategoryDatabaseTest, TheShippedCategoryFileLoadsCleanly) {
    test::LogCapture log;
    ASSERT_TRUE(database.load_file(std::string(KELP_SOURCE_DIR) + "/config/categories.cfg"));
    const auto tables = database.tables();
    ASSERT_EQ(tables->category_count(), 3u);
    EXPECT_EQ(tables->category_name(0), "Gambling");
    for (const std::string& line : log.lines()) EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
    ClassifyResult result;
    EXPECT_TRUE(database.classify("", "<p>Play poker, roulette and blackjack at our casino: free spins bonus!</p>",
                                  result, kClassifySkipMarkup));
    EXPECT_EQ(result.best_category(), "Gambling");
    // The text above was classified without a host and so cached nothing; this answer comes from
    // the domains of the shipped file.
    EXPECT_EQ(database.category_of_host("www.poker-room.example"), "Gambling");
}

TEST_F(CategoryDatabaseTest, ReadersSeeWholeTablesWhileAnotherThreadReloads) {
    // Each version names its categories after itself; a reader must never see a mixture.
    const std::string first = "category = A1\nwords = casino.\ncategory = B1\n";
    const std::string second = "category = A2\nwords = casino.\ncategory = B2\ncategory = C2\n";
    // Must come before the readers start: they take the last letter of a name for its version, and
    // the fixture's "Gambling" and "News" would count as a mixture.
    load_text(database, first);
    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            ClassifyResult result;
            while (!stop) {
                database.classify("", "casino casino", result, 0);
                const char version = result.scores.front().name.back();
                for (const CategoryScore& score : result.scores)
                    if (score.name.back() != version) ++mixed;
                if (result.scores.size() != (version == '1' ? 2u : 3u)) ++mixed;
                // Both names are read from one snapshot. Two separate calls on the database could
                // fall on either side of a reload and differ rightly.
                const auto tables = database.tables();
                if (tables->category_name(0).back() != tables->category_name(1).back()) ++mixed;
            }
        });
    }
    // Starts with the second version, as the first is already loaded, so every pass really changes
    // the tables.
    for (int i = 0; i < 300; ++i) load_text(database, i % 2 ? first : second);
    stop = true;
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(mixed, 0);
}

TEST(ProcessCategoryDatabase, IsTheLookupOfScopes) {
    CategoryDatabase& database = category_database();
    EXPECT_EQ(&category_lookup(), &database);
    load_text(database, kGamblingFile);
    Scope scope;
    scope.clear();
    scope.add_include("@gambling");
    EXPECT_TRUE(scope.applies(Url("http://www.bets.example/")));
    EXPECT_FALSE(scope.applies(Url("http://daily.example/")));
    // Storing the host's category is what lets the scope below accept "games.example", which has
    // no domain line.
    EXPECT_EQ(classify_page_text("games.example", "casino and poker"), "Gambling");
    EXPECT_TRUE(scope.applies(Url("http://games.example/")));
    EXPECT_EQ(classify_page_text("games.example", "nothing"), "");
    // The database and cache outlive this test. Both need emptying, since a cached host would go
    // on answering after its tables are gone.
    load_text(database, "");
    category_cache().clear();
}

}  // namespace
}  // namespace kelp
