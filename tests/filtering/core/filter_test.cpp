// The filter base: the common keys and their two sets of defaults, the section checksum,
// writing a section that reads back whole, values that would break a line, the activity
// check, and the common settings form.
#include "filtering/core/filter.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/streams/memory_stream.h"
#include "support/capture_log.h"
#include "support/recording_block_list.h"

namespace kelp {
namespace {

// A section's text read into a filter that was reset first, as loading does.
Filter loaded(const std::string& section) {
    Filter filter;
    MemoryStream stream(section);
    filter.load_section(stream);
    return filter;
}

std::string written(const Filter& filter) {
    MemoryStream stream;
    filter.write_section(stream);
    return stream.text();
}

// A day of the week other than today's, as a schedule text.
std::string not_today() {
    static const char* const names[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
    DateTime now;
    now.now();
    return names[(now.day_of_week() + 3) % 7];
}

TEST(Filter, CommonKeysAsLoaded) {
    struct Case {
        const char* section;
        bool enabled;
        bool logging;
        const char* users;
        const char* exclude_users;
        const char* include;  // the scope's include text
    };
    const Case cases[] = {
        // Nothing said: disabled, silent, in scope nowhere.
        {"name = A\r\n", false, false, "", "", ""},
        {"Enabled = Y\r\nLOGGING = on\r\n", true, true, "", "", ""},
        {"enabled = maybe\r\nlogging = 1\r\n", false, true, "", "", ""},
        {"Users = bob; alice\r\nuser = carol\r\n", false, false, "bob,alice,carol", "", ""},
        {"users = *\r\nexclude_user = x, ?\r\n", false, false, "*", "x,?", ""},
        {"include = a.example\r\ninclude = b.example/path\r\nexclude = c.example\r\n", false, false, "", "",
         "a.example\r\nb.example/path\r\n"},
        // The list keys replace what came before.
        {"include = a.example\r\ninclude_list = x.example\r\n", false, false, "", "", "x.example\r\n"},
        // Lines without "=", comments and unknown keys change nothing.
        {"just words\r\n# enabled = true\r\ncolour = red\r\n", false, false, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        const Filter filter = loaded(c.section);
        EXPECT_EQ(filter.enabled(), c.enabled);
        EXPECT_EQ(filter.logging(), c.logging);
        EXPECT_EQ(filter.users_text(), c.users);
        EXPECT_EQ(filter.exclude_users_text(), c.exclude_users);
        EXPECT_EQ(filter.scope().include_text(), c.include);
    }
}

TEST(Filter, NewFiltersAreOnEverywhereAndLoadedOnesOnlyWhereTheySay) {
    const Url url("http://www.example.com/page.html");
    const Filter fresh;
    EXPECT_TRUE(fresh.enabled());
    EXPECT_TRUE(fresh.logging());
    EXPECT_TRUE(fresh.scope().applies_with_category(url, ""));
    EXPECT_FALSE(loaded("name = N\r\nenabled = true\r\n").scope().applies_with_category(url, ""));
    EXPECT_TRUE(loaded("include = *.example.com\r\n").scope().applies_with_category(url, ""));
}

TEST(Filter, UsersDecideToWhomItApplies) {
    struct Case {
        const char* section;
        const char* user;
        bool applies;
    };
    const Case cases[] = {
        {"", "anyone", true},
        {"", "", true},
        {"users = Bob; alice", "BOB", true},
        {"users = Bob; alice", "carol", false},
        {"users = *", "carol", true},
        {"users = ?", "", true},
        {"users = ?", "bob", false},
        {"exclude_users = bob", "Bob", false},
        {"exclude_users = bob", "alice", true},
        {"exclude_users = *", "alice", false},
        {"users = alice\r\nexclude_users = alice", "alice", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " / " + c.user);
        EXPECT_EQ(loaded(c.section).applies_to_user(c.user), c.applies);
    }
}

TEST(Filter, ChecksumCountsTheHandledLinesOnly) {
    const char* base = "name = Ads\r\nenabled = true\r\ninclude = a.example\r\n";
    const std::uint32_t sum = loaded(base).checksum();
    EXPECT_NE(sum, 0u);
    EXPECT_EQ(loaded(std::string(base) + "colour = red\r\nno equals here\r\n").checksum(), sum);
    EXPECT_EQ(loaded("NAME = Ads\r\nEnabled = true\r\n  include   =   a.example  \r\n").checksum(), sum);
    EXPECT_NE(loaded("name = Ads\r\nenabled = false\r\ninclude = a.example\r\n").checksum(), sum);
    // A time that does not parse still counts.
    EXPECT_NE(loaded(std::string(base) + "time = no such day\r\n").checksum(), sum);
}

TEST(Filter, AWrittenSectionReadsBackWhole) {
    Filter filter;
    filter.reset();
    for (auto [key, value] : {std::pair{"name", "Ads"},
                              {"enabled", "true"},
                              {"time", "mon-fri: 9:00-17:00"},
                              {"users", "bob; alice"},
                              {"exclude_users", "eve"},
                              {"include", "a.example"},
                              {"include", "@Adult"},
                              {"exclude", "a.example/ok"}})
        ASSERT_TRUE(filter.set(key, value));
    const std::string text = written(filter);
    EXPECT_EQ(text,
              "name = Ads\r\nenabled = true\r\nlogging = false\r\ntime = mon-fri: 9:00-17:00\r\n"
              "users = bob,alice\r\nexclude_users = eve\r\ninclude = @Adult\r\ninclude = a.example\r\n"
              "exclude = a.example/ok\r\n\r\n");
    const Filter again = loaded(text + "type = Next Filter\r\n");
    EXPECT_EQ(written(again), text);
    EXPECT_EQ(again.users_text(), "bob,alice");
    EXPECT_EQ(again.exclude_users_text(), "eve");
}

TEST(Filter, ValuesNeverBreakTheirLine) {
    Filter filter;
    filter.reset();
    filter.set("name", "two\r\nlines");
    filter.set("users", "bob\nenabled = true");
    filter.set("include", "a.example\r\n\r\ntype = Other");
    const std::string text = written(filter);
    EXPECT_NE(text.find("name = two  lines\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("users = bob enabled = true\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("\r\n\r\n"), text.size() - 4) << "one empty line, at the end: " << text;
    const Filter again = loaded(text);
    EXPECT_FALSE(again.enabled());
    EXPECT_EQ(again.name(), "two  lines");
}

TEST(Filter, LoadedOutsideItsScheduleItIsInactiveAndItsBlocksGo) {
    test::RecordingBlockList blocks;
    BlockRecord record;
    record.filter_name = "Night";
    blocks.add(Url("http://a.example/"), "", record);
    test::LogCapture log;
    const Filter filter = loaded("name = Night\r\nenabled = true\r\ntime = " + not_today() + "\r\n");
    EXPECT_FALSE(filter.active());
    EXPECT_TRUE(blocks.entries().empty());
    EXPECT_TRUE(log.has_line_ending("Filter \"Night\" is inactive, deleting block cache entries"));

    // Back in its time it is active again; nothing to drop.
    Filter again = loaded("name = Night\r\ntime = " + not_today() + "\r\n");
    DateTime now;
    now.now();
    again.set("time", "");
    again.update_activity(now);
    EXPECT_TRUE(again.active());
}

TEST(Filter, SettingsFormHoldsTheCommonFields) {
    Filter filter;
    filter.reset();
    filter.set("name", "<Ads & more>");
    filter.set("enabled", "true");
    filter.set("include", "a.example");
    const std::string form = filter.settings_form();
    EXPECT_NE(form.find("name=\"enabled\""), std::string::npos);
    EXPECT_NE(form.find("value=\"true\" checked"), std::string::npos);
    EXPECT_NE(form.find("name=\"new_name\""), std::string::npos);
    EXPECT_NE(form.find("value=\"&lt;Ads &amp; more&gt;\""), std::string::npos) << "escaped";
    EXPECT_EQ(form.find("<Ads"), std::string::npos);
    for (const char* field : {"time", "users", "exclude_users", "include_list", "exclude_list"})
        EXPECT_NE(form.find("name=\"" + std::string(field) + "\""), std::string::npos) << field;
    EXPECT_NE(form.find(">URL include:</label>"), std::string::npos) << form;
    EXPECT_NE(form.find(">\r\na.example\r\n</textarea>"), std::string::npos) << form;
}

}  // namespace
}  // namespace kelp
