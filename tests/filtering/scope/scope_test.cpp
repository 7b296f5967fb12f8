/*
 * Checks which addresses a Scope covers, given include and exclude lists that mix address
 * templates with category names marked by "@". An address applies when an include item matches it
 * and no exclude item does; its category comes from the process-wide look-up or is handed in by
 * the caller. ScopeTest installs a table as that look-up for the length of each test, so
 * categorise decides what applies sees. Other tests follow the lists through editor texts, cut
 * lists and settings lines, and check that copies share their data until one changes, also across
 * threads.
 */
#include "filtering/scope/scope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "filtering/scope/category_lookup.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/text/strings.h"

namespace kelp {
namespace {

// Host categories for the tests, installed as the process-wide look-up.
class TableLookup : public CategoryLookup {
public:
    std::map<std::string, std::string> categories;
    std::string category_of_host(std::string_view host) override {
        // Uses find and not the index operator, which would insert an empty entry for each unknown
        // host. An empty answer means that the host has no category.
        const auto found = categories.find(std::string(host));
        return found == categories.end() ? std::string() : found->second;
    }
};

class ScopeTest : public ::testing::Test {
protected:
    // The look-up is a process-wide pointer to a member of this fixture. TearDown must clear it
    // before the fixture is destroyed, or later tests would call into a dead object.
    void SetUp() override { set_category_lookup(&lookup_); }
    void TearDown() override { set_category_lookup(nullptr); }

    void categorise(const std::string& host, const std::string& category) { lookup_.categories[host] = category; }

    static bool applies(const Scope& scope, const char* url) { return scope.applies(Url(url)); }

    TableLookup lookup_;
};

TEST_F(ScopeTest, DefaultAppliesEverywhereAndClearedNowhere) {
    categorise("adult.example", "adult");
    Scope scope;
    EXPECT_TRUE(applies(scope, "http://example.com/"));
    EXPECT_TRUE(applies(scope, "http://adult.example/x"));
    // With "*" included and nothing excluded, the category plays no part.
    EXPECT_TRUE(scope.applies_with_category(Url("http://x/"), "anything"));
    EXPECT_EQ(scope.include_text(), "*\r\n");
    EXPECT_EQ(scope.exclude_text(), "");

    // Clear is not a return to the defaults: it drops the "*" as well, and a scope without include
    // items covers nothing.
    scope.clear();
    EXPECT_FALSE(applies(scope, "http://example.com/"));
    EXPECT_FALSE(applies(scope, "http://adult.example/x"));
    EXPECT_EQ(scope.include_text(), "");
}

TEST_F(ScopeTest, IncludeByCategoryOrTemplate) {
    categorise("news.site", "news");
    categorise("shop.example.com", "shopping");
    Scope scope;
    scope.clear();
    scope.add_include("@News");
    scope.add_include("example.com");
    EXPECT_TRUE(applies(scope, "http://news.site/today"));  // names compare without case
    // The category "shopping" is not listed; the template matches, since "example.com" also covers
    // its subdomains.
    EXPECT_TRUE(applies(scope, "http://shop.example.com/"));
    EXPECT_TRUE(scope.applies_with_category(Url("http://shop.example.com/"), ""));
    EXPECT_FALSE(applies(scope, "http://other.org/"));
    EXPECT_FALSE(scope.applies_with_category(Url("http://other.org/"), "sports"));
}

TEST_F(ScopeTest, ExcludeByCategoryOrTemplate) {
    categorise("adult.example", "adult");
    Scope scope;
    // The scope keeps its default "*", so each refusal below comes from an exclude item overriding
    // an include.
    scope.add_exclude("@adult");
    scope.add_exclude("*.ads.example.com");
    EXPECT_TRUE(applies(scope, "http://example.com/"));
    EXPECT_FALSE(applies(scope, "http://adult.example/"));
    EXPECT_FALSE(applies(scope, "http://x.ads.example.com/"));
    // The caller's category is used as given and compared without case: "ADULT" matches "@adult",
    // though the table knows nothing of this host.
    EXPECT_FALSE(scope.applies_with_category(Url("http://other.org/"), "ADULT"));
    // An empty category tests the templates only.
    EXPECT_TRUE(scope.applies_with_category(Url("http://adult.example/"), ""));
}

TEST_F(ScopeTest, CategoryItemsAreNamesNotPatterns) {
    // This host's category is literally an asterisk, which tells a plain name comparison apart
    // from a pattern.
    categorise("a.example", "*");
    categorise("b.example", "games");
    Scope scope;
    scope.clear();
    scope.add_include("@ * ");  // the category called "*", not every category
    scope.add_include("@");     // the empty name
    EXPECT_TRUE(applies(scope, "http://a.example/"));
    EXPECT_FALSE(applies(scope, "http://b.example/"));
    EXPECT_FALSE(applies(scope, "http://c.example/"));  // no category never matches a category item
    // Blanks around the name are gone, and the empty name is written as "@?".
    EXPECT_EQ(scope.include_text(), "@*\r\n@?\r\n");
}

// Without an installed look-up every host has no category.
TEST(ScopeWithoutCategories, CategoryItemsNeverApply) {
    // Relies on earlier tests having cleared the look-up; the default then answers with an empty
    // category.
    EXPECT_EQ(category_lookup().category_of_host("news.site"), "");
    Scope scope;
    scope.clear();
    scope.add_include("@news");
    scope.add_include("example.com");
    EXPECT_FALSE(scope.applies(Url("http://news.site/")));
    EXPECT_TRUE(scope.applies(Url("http://www.example.com/")));
    // The exclude item has no category to match, so only "*" decides. Both lists are replaced, not
    // added to.
    scope.set_lists("*", "@news");
    EXPECT_TRUE(scope.applies(Url("http://news.site/")));
}

// The look-up runs while the scope lock is free: another thread can take it.
TEST(ScopeLocking, CategoryIsAskedOutsideTheScopeLock) {
    class ProbingLookup : public CategoryLookup {
    public:
        std::atomic<int> calls{0};
        std::atomic<bool> lock_was_free{true};
        // Kept beyond the call: a thread still waiting for the lock finishes once
        // the caller has left it.
        std::future<void> taken;
        std::string category_of_host(std::string_view) override {
            ++calls;
            // While the scope is still inside this call, another thread tries to take the lock. If
            // the caller held it, that thread could not finish, the wait would run out after ten
            // seconds, and the flag would turn false.
            taken = std::async(std::launch::async, [] { ScopedLock hold(scope_lock()); });
            if (taken.wait_for(std::chrono::seconds(10)) != std::future_status::ready) lock_was_free = false;
            return "news";
        }
    } probe;
    set_category_lookup(&probe);
    Scope scope;
    scope.clear();
    scope.add_include("@news");
    EXPECT_TRUE(scope.applies(Url("http://news.site/")));
    // Uninstalled before probe leaves its scope, since the process-wide pointer would otherwise
    // dangle.
    set_category_lookup(nullptr);
    probe.taken.wait();
    // One test of an address asks for the category just once.
    EXPECT_EQ(probe.calls, 1);
    EXPECT_TRUE(probe.lock_was_free);
}

TEST_F(ScopeTest, CopiesShareUntilOneChanges) {
    Scope first;
    first.add_exclude("a.example");
    Scope second(first);
    EXPECT_TRUE(second.shares_data_with(first));

    // The first change gives the changed scope its own data, so the exclusion must not show up in
    // first.
    second.add_exclude("b.example");
    EXPECT_FALSE(second.shares_data_with(first));
    EXPECT_TRUE(applies(first, "http://b.example/"));
    EXPECT_FALSE(applies(second, "http://b.example/"));
    EXPECT_EQ(first.exclude_text(), "a.example\r\n");
    EXPECT_EQ(second.exclude_text(), "a.example\r\nb.example\r\n");

    Scope third;
    third = first;
    EXPECT_TRUE(third.shares_data_with(first));
    // An empty include list means everything here, so the refusal of a.com comes from the exclude
    // list alone.
    third.set_lists("", "a.com;b.com");
    EXPECT_EQ(first.exclude_text(), "a.example\r\n");
    EXPECT_TRUE(applies(first, "http://a.com/"));
    EXPECT_FALSE(applies(third, "http://a.com/"));

    // Changing the original leaves the copy alone too.
    Scope fourth(first);
    first.set_include_text("only.example");
    EXPECT_TRUE(applies(fourth, "http://other.example/"));
    EXPECT_FALSE(applies(first, "http://other.example/"));

    Scope fifth(fourth);
    // Clearing counts as a change too: it must empty only fourth and not the data that fifth still
    // shares.
    fourth.clear();
    EXPECT_TRUE(applies(fifth, "http://other.example/"));
    EXPECT_FALSE(applies(fourth, "http://other.example/"));
}

TEST_F(ScopeTest, AssigningSharedOrOwnDataKeepsIt) {
    Scope first;
    first.add_include("x.example");
    Scope second(first);
    // Both already share one set of data. An assignment that released the old data before taking
    // the new could destroy what it is about to take; the next two lines do the same with a scope
    // and itself.
    second.assign(first);
    first.assign(first);
    first = first;
    EXPECT_TRUE(first.shares_data_with(second));
    second.add_include("y.example");
    EXPECT_EQ(first.include_text(), "*\r\nx.example\r\n");
    {
        // The temporary first shares the data of second, then switches to that of first, and is
        // destroyed. The texts below show that neither set was released once too often.
        Scope temporary(second);
        temporary.assign(first);
        EXPECT_TRUE(temporary.shares_data_with(first));
    }
    EXPECT_EQ(second.include_text(), "*\r\nx.example\r\ny.example\r\n");
    EXPECT_EQ(first.include_text(), "*\r\nx.example\r\n");
}

TEST_F(ScopeTest, EditorTexts) {
    Scope scope;
    // Categories are listed before templates, each group in the order it was typed. Empty lines
    // are skipped, templates are put in lower case ("/Banner" becomes "/banner"), and category
    // names keep their case.
    scope.set_include_text("@News\r\n\r\n  example.com  \r\n\n@ Sports \r\n*.ads.com/Banner");
    EXPECT_EQ(scope.include_text(), "@News\r\n@Sports\r\nexample.com\r\n*.ads.com/banner\r\n");
    scope.set_exclude_text("/ads/\nshop.example.com");
    // A template that starts with a slash names no host and gets a "*", so it matches that path on
    // any host.
    EXPECT_EQ(scope.exclude_text(), "*/ads/\r\nshop.example.com\r\n");
    categorise("sport.site", "sports");
    EXPECT_TRUE(applies(scope, "http://sport.site/"));
    EXPECT_FALSE(applies(scope, "http://sport.site/ads/1.gif"));
    EXPECT_FALSE(applies(scope, "http://shop.example.com/"));
    EXPECT_TRUE(applies(scope, "http://www.example.com/"));

    // An empty editor text includes nothing, unlike an empty include argument to set_lists, which
    // means "*".
    scope.set_include_text("");
    EXPECT_EQ(scope.include_text(), "");
    EXPECT_FALSE(applies(scope, "http://www.example.com/"));
}

TEST_F(ScopeTest, ListsAreCutAndTrimmed) {
    Scope scope;
    scope.set_lists("", "a.com;b.com");
    EXPECT_TRUE(applies(scope, "http://c.com/"));
    EXPECT_FALSE(applies(scope, "http://a.com/"));
    EXPECT_FALSE(applies(scope, "http://www.b.com/"));

    // Blanks around the pieces do not belong to them.
    scope.set_lists(" a.example , b.example;;@ news", " x.a.example ; ");
    EXPECT_EQ(scope.include_text(), "@news\r\na.example\r\nb.example\r\n");
    EXPECT_EQ(scope.exclude_text(), "x.a.example\r\n");
    categorise("news.site", "news");
    EXPECT_TRUE(applies(scope, "http://b.example/"));
    EXPECT_TRUE(applies(scope, "http://a.example/"));
    // The include "a.example" covers this subdomain, but the narrower exclude wins.
    EXPECT_FALSE(applies(scope, "http://x.a.example/"));
    EXPECT_TRUE(applies(scope, "http://news.site/"));
    EXPECT_FALSE(applies(scope, "http://c.example/"));

    // Blanks alone count as an empty list, so the scope falls back to "*".
    scope.set_lists("   ", "");
    EXPECT_EQ(scope.include_text(), "*\r\n");
    EXPECT_EQ(scope.exclude_text(), "");
}

// Reads "key = value" lines back the way the settings files do.
void read_back(Scope& scope, const std::string& text) {
    std::size_t position = 0;
    std::string line, key, value;
    while (next_line(text, position, line)) {
        // A fatal assertion leaves only this function, not the calling test, which goes on to
        // compare whatever was read so far.
        ASSERT_TRUE(split_key_value(line, key, value)) << line;
        if (key == "include")
            scope.add_include(value);
        else if (key == "exclude")
            scope.add_exclude(value);
        else
            ADD_FAILURE() << line;
    }
}

TEST_F(ScopeTest, SettingsRoundTrip) {
    MemoryStream out;
    Scope defaults;
    EXPECT_TRUE(defaults.write_settings(out, "include", "exclude"));
    // An empty exclude list writes no line at all.
    EXPECT_EQ(out.text(), "include = *\r\n");

    Scope scope;
    scope.clear();
    scope.add_include("*.example.com/Ads");
    scope.add_include("@News");
    scope.add_include("@");
    scope.add_exclude("/banner/");
    scope.add_exclude("@adult");
    // Scheme, port and query are not part of a template: this one is written as "tracker.net/px".
    scope.add_exclude("http://tracker.net:81/px?x=1");
    MemoryStream written;
    EXPECT_TRUE(scope.write_settings(written, "include", "exclude"));
    EXPECT_EQ(written.text(),
              "include = @News\r\ninclude = @?\r\ninclude = *.example.com/ads\r\n"
              "exclude = @adult\r\nexclude = */banner/\r\nexclude = tracker.net/px\r\n");

    Scope again;
    // A new scope starts with "*". Without the clear, the lines read back would be added to it and
    // the scope would cover everything.
    again.clear();
    read_back(again, written.text());
    EXPECT_EQ(again.include_text(), scope.include_text());
    EXPECT_EQ(again.exclude_text(), scope.exclude_text());
    MemoryStream rewritten;
    again.write_settings(rewritten, "include", "exclude");
    EXPECT_EQ(rewritten.text(), written.text());

    categorise("news.site", "news");
    categorise("bad.example.com", "adult");
    // One address for each way to a result: category include, template include, no match, path
    // exclude, category exclude and host exclude. The scope read back must agree with the original
    // on all of them.
    for (const char* url : {"http://news.site/", "http://a.example.com/ads/1", "http://a.example.com/x",
                            "http://news.site/banner/x", "http://bad.example.com/ads", "http://tracker.net/px"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(applies(again, url), applies(scope, url));
    }

    MemoryStream other_keys;
    scope.write_settings(other_keys, "proxy_include", "proxy_exclude");
    // A search backwards from position 0 can only match at the very start, so this checks that the
    // text begins with the line.
    EXPECT_EQ(other_keys.text().rfind("proxy_include = @News\r\n", 0), 0u);
    EXPECT_NE(other_keys.text().find("proxy_exclude = */banner/\r\n"), std::string::npos);
}

// Copies made, changed, tested and dropped on several threads at once.
TEST(ScopeThreads, SharedDataSurvivesConcurrentCopies) {
    Scope shared;
    shared.add_exclude("blocked.example");
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop goes on changing it; shared and
        // wrong are captured by reference and outlive the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                Scope copy(shared);
                Scope other;
                other = copy;
                // Every third round changes a copy, which makes it leave the shared data while
                // other threads are still copying from it.
                if (i % 3 == 0) copy.add_exclude("t" + std::to_string(t) + ".example");
                if (copy.applies_with_category(Url("http://blocked.example/"), "")) ++wrong;
                // An exclusion that the first thread adds to its own copy must never be visible
                // here, since other was assigned before the change.
                if (!other.applies_with_category(Url("http://t0.example/"), "")) ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
    // The threads only copied from this scope, so its own list must be what it was at the start.
    EXPECT_EQ(shared.exclude_text(), "blocked.example\r\n");
}

}  // namespace
}  // namespace kelp
