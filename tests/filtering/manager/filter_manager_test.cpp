// The filter manager: the registry, loading and saving the filters file (odd spacing,
// comments, a byte order mark, unknown types, failed saves), the editor's operations,
// snapshots that edits never change, and the activity check while the proxy runs.
#include "filtering/manager/filter_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "filtering/core/plain_filter.h"
#include "support/capture_log.h"
#include "support/filters_file.h"
#include "support/recording_block_list.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

using test::FiltersFile;
using test::read_file;

class AlphaFilter : public PlainFilter {
public:
    // This creator and BetaFilter's have the form that add_type takes, so the manager can build a
    // filter knowing only its type name.
    static std::unique_ptr<Filter> create() { return std::make_unique<AlphaFilter>(); }
    std::string_view type_name() const override { return "Alpha"; }
    // A copy through the concrete class keeps the type and what PlainFilter holds; cloning as a
    // base class would lose both.
    std::unique_ptr<Filter> clone() const override { return std::make_unique<AlphaFilter>(*this); }
};

// Derives from Filter directly, while AlphaFilter goes through PlainFilter. The tests that look at
// kept_settings therefore use Alpha, and a Beta section shows what Filter itself writes.
class BetaFilter : public Filter {
public:
    static std::unique_ptr<Filter> create() { return std::make_unique<BetaFilter>(); }
    std::string_view type_name() const override { return "Beta"; }
    std::unique_ptr<Filter> clone() const override { return std::make_unique<BetaFilter>(*this); }
};

class FilterManagerTest : public ::testing::Test {
protected:
    FilterManagerTest() {
        // Beta is registered before Alpha, so a registry that merely kept the order of
        // registration would fail the ordering test.
        manager.add_type("Beta", BetaFilter::create);
        manager.add_type("Alpha", AlphaFilter::create);
    }
    // Joins the names in list order, so one comparison checks count, order and spelling together.
    // An empty list gives an empty text.
    std::string names() const {
        std::string text;
        for (std::size_t i = 0; i < manager.filter_count(); ++i)
            text += (i ? "|" : "") + manager.filter_at(i)->name();
        return text;
    }
    // Goes through a real file on disk, so byte order marks and line endings reach the loader as
    // they were typed in the test.
    void load(const std::string& text) {
        write(path, text);
        manager.load(path);
    }
    static void write(const std::string& file, const std::string& text) {
        FiltersFile().raw(text).write(file);
    }
    // The form of the editor's apply for the named filter.
    static ParameterList form(std::initializer_list<std::pair<const char*, const char*>> fields) {
        ParameterList list;
        for (auto [name, value] : fields) list.set(name, value);
        return list;
    }

    // The order of these members matters: path is initialised from scratch, so scratch must be
    // declared first. Destruction runs the other way, and the manager is gone before the
    // directory.
    test::ScratchDirectory scratch;
    std::string path = scratch.file("filters.cfg");
    FilterManager manager;
};

TEST_F(FilterManagerTest, RegistryIsOrderedByTheBytesOfTheNames) {
    manager.add_type("alpha lower", AlphaFilter::create);
    // Registering a name again adds no second entry: Beta, Alpha and "alpha lower" make three.
    manager.add_type("Alpha", AlphaFilter::create);
    EXPECT_EQ(manager.type_count(), 3u);
    EXPECT_EQ(manager.type_name_at(0), "Alpha");
    EXPECT_EQ(manager.type_name_at(1), "Beta");
    // Upper-case letters have smaller byte values than lower-case ones, so "Beta" (B is 0x42)
    // comes before "alpha lower" (a is 0x61).
    EXPECT_EQ(manager.type_name_at(2), "alpha lower");
    // An index just past the last type gives an empty name instead of failing.
    EXPECT_EQ(manager.type_name_at(3), "");
    EXPECT_EQ(manager.create_filter("Beta")->type_name(), "Beta");
    // Type names must match in case; an unregistered name yields null, which callers have to
    // check.
    EXPECT_EQ(manager.create_filter("beta"), nullptr);
}

TEST_F(FilterManagerTest, LoadsOddlyWrittenFilesAndSavesThemToLoadTheSame) {
    test::LogCapture log;
    // Sections are split by their type lines, not by empty lines: "type = Alpha" follows "colour =
    // blue" directly and still starts a new filter. Keys match without regard to case or
    // surrounding blanks.
    const std::string text =
        "\xEF\xBB\xBF# filters, hand-edited\r\n"
        "ignored = outside any section\r\n"
        "  TYPE   =   Beta  \r\n"
        "name=First\r\n"
        "   enabled = yes\r\n"
        "include = a.example\r\n"
        "\r\n\r\n\r\n"
        "type = Nobody's Type\r\n"
        "name = Lost\r\n"
        "colour = blue\r\n"
        "type = Alpha\r\n"
        "name = Second\r\n"
        "users = bob; alice\r\n"
        "colour = red\r\n"
        "\n"
        "type = Alpha\n"
        "name = Third\n"
        "time = mon-fri: 9:00-17:00";  // no empty line at the end
    load(text);
    EXPECT_EQ(names(), "First|Second|Third");
    EXPECT_TRUE(manager.filter_at(0)->enabled());
    // The list is normalised while loading: "bob; alice" comes back with a comma and no blank.
    EXPECT_EQ(manager.filter_at(1)->users_text(), "bob,alice");
    EXPECT_EQ(manager.filter_at(2)->schedule().to_text(), "mon-fri: 9:00-17:00");
    // Even though a save would write this file differently, loading alone does not count as an
    // edit.
    EXPECT_FALSE(manager.is_modified());
    // The number counts every physical line, with the comment and the empty ones: the type line of
    // the unknown section is the tenth.
    EXPECT_TRUE(log.has_line_ending("WARNING: Unknown filter type \"Nobody's Type\" in line 10 of " + path +
                                    "; the section is kept as it is"));
    EXPECT_NE(manager.checksum(), 0u);

    ASSERT_TRUE(manager.save(path));
    const std::string saved = read_file(path);
    // Cuts out the first section with its closing empty line. The comment and the line outside any
    // section are gone, "yes" has become "true", and settings left empty are written too.
    EXPECT_EQ(saved.substr(0, saved.find("\r\n\r\n") + 4),
              "type = Beta\r\nname = First\r\nenabled = true\r\nlogging = false\r\ntime = \r\nusers = \r\n"
              "exclude_users = \r\ninclude = a.example\r\n\r\n");
    // A setting the filter does not know, here colour, is written after the known ones and stays
    // with its own filter.
    EXPECT_NE(saved.find("colour = red\r\n\r\ntype = Alpha\r\nname = Third\r\n"), std::string::npos) << saved;
    // The unknown section stood between First and Second; saving moves it behind all the loaded
    // filters, with its lines unchanged.
    EXPECT_TRUE(saved.ends_with("\r\n\r\ntype = Nobody's Type\r\nname = Lost\r\ncolour = blue\r\n\r\n"))
        << saved;

    // A second manager starts with nothing in memory, so whatever it writes must have come from
    // the saved file.
    FilterManager again;
    again.add_type("Beta", BetaFilter::create);
    again.add_type("Alpha", AlphaFilter::create);
    again.load(path);
    const std::uint32_t checksum = again.checksum();
    ASSERT_EQ(again.filter_count(), 3u);
    EXPECT_TRUE(again.save(path));
    // Saving is stable after the first time: the tidied form loads and is written again byte for
    // byte.
    EXPECT_EQ(read_file(path), saved);
    again.load(path);
    EXPECT_EQ(again.checksum(), checksum) << "a saved file loads to the same checksum";
}

TEST_F(FilterManagerTest, AMissingFileLoadsAsAnEmptyList) {
    // Fills the list first, so that the zero count below shows the old filters being dropped and
    // not merely a manager that was never filled.
    load("type = Beta\r\nname = A\r\n");
    manager.load(scratch.file("missing.cfg"));
    EXPECT_EQ(manager.filter_count(), 0u);
    EXPECT_EQ(manager.checksum(), 0u);
}

TEST_F(FilterManagerTest, ASaveThatCannotReplaceTheFileKeepsTheOldOneAndTheFlag) {
    test::LogCapture log;
    load("type = Beta\r\nname = A\r\n\r\n");
    const std::string before = read_file(path);
    // Adding a filter sets the modified flag, which both failed saves below must leave set.
    ASSERT_NE(manager.add_filter("Alpha", "B"), nullptr);
    // A folder stands where the file should go: the new file cannot be renamed over it.
    const std::string blocked = scratch.file("taken");
    std::filesystem::create_directory(blocked);
    EXPECT_FALSE(manager.save(blocked));
    // The second way to fail: the parent folder does not exist, so no new file can be created
    // there at all.
    EXPECT_FALSE(manager.save(scratch.file("no-such-folder/filters.cfg")));
    EXPECT_TRUE(manager.is_modified());
    EXPECT_TRUE(log.has_line_ending("ERROR: Error saving filters to " + blocked));
    EXPECT_EQ(read_file(path), before);
    // The two entries are filters.cfg and the folder "taken". A temporary file left by a failed
    // save would make three.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path()), {}), 2)
        << "no file left over";
    EXPECT_TRUE(manager.save(path));
    EXPECT_FALSE(manager.is_modified());
}

TEST_F(FilterManagerTest, UniqueNames) {
    load(
        "type = Beta\r\nname = Ads\r\n\r\ntype = Beta\r\nname = Ads 2\r\n\r\ntype = Beta\r\nname = New "
        "Filter\r\n");
    // Each pair is the wish and the result. A trailing number after a blank is dropped and
    // counting starts anew: "Other 3" becomes "Other" because that is free, while "Ads 3" falls
    // back to "Ads", finds it and "Ads 2" taken, and ends at "Ads 3" again. "7" has no text before
    // its number and "Ads 2x" does not end in one, so both stay. Case counts: "ads" does not clash
    // with "Ads".
    const std::pair<const char*, const char*> cases[] = {
        {"Other 3", "Other"},     {"Ads 3", "Ads 3"},     {"Ads", "Ads 3"},
        {"", "New Filter 2"},     {"  ", "New Filter 2"}, {"Ads 2x", "Ads 2x"},
        {" Trim me ", "Trim me"}, {"ads", "ads"},         {"7", "7"},
        {"Two  7", "Two"},
    };
    for (auto [text, unique] : cases) EXPECT_EQ(manager.unique_name(text), unique) << text;
}

TEST_F(FilterManagerTest, AddDuplicateMoveAndRemove) {
    // An unregistered type adds nothing, so the list must not be marked as modified either.
    EXPECT_EQ(manager.add_filter("Gamma", "x"), nullptr);
    EXPECT_FALSE(manager.is_modified());
    const Filter* added = manager.add_filter("Alpha", "Ads");
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(added->enabled()) << "constructor defaults";
    manager.add_filter("Beta", "Ads");
    manager.add_filter("Beta", "");
    EXPECT_EQ(names(), "Ads|Ads 2|New Filter");
    // The copy is named by the same rule as a new filter: "Ads 2" is reduced to "Ads", and 3 is
    // the first free number. It goes to the end of the list.
    EXPECT_EQ(manager.duplicate_filter("Ads 2")->name(), "Ads 3");
    EXPECT_EQ(manager.filter_at(3)->type_name(), "Beta");
    EXPECT_EQ(manager.duplicate_filter("missing"), nullptr);

    // Saving clears the flag, so the check after the next move sees the effect of that move alone.
    ASSERT_TRUE(manager.save(path));
    EXPECT_TRUE(manager.move_filter("Ads 3", 3));
    EXPECT_FALSE(manager.is_modified()) << "a move to its own place changes nothing";
    // A target past the end means the last place: with four filters, 9 puts "Ads" at index 3.
    EXPECT_TRUE(manager.move_filter("Ads", 9));
    EXPECT_EQ(names(), "Ads 2|New Filter|Ads 3|Ads");
    EXPECT_TRUE(manager.move_filter("Ads", 0));
    EXPECT_TRUE(manager.move_filter("Ads 3", 1));
    EXPECT_EQ(names(), "Ads|Ads 3|Ads 2|New Filter");
    EXPECT_FALSE(manager.move_filter("missing", 0));
    EXPECT_TRUE(manager.remove_filter("Ads 3"));
    EXPECT_FALSE(manager.remove_filter("Ads 3"));
    EXPECT_EQ(names(), "Ads|Ads 2|New Filter");
    EXPECT_TRUE(manager.is_modified());
}

TEST_F(FilterManagerTest, ApplyResetsTheFilterAndRenamesIt) {
    load(
        "type = Alpha\r\nname = Ads\r\nenabled = true\r\nlogging = true\r\ncolour = red\r\n\r\n"
        "type = Beta\r\nname = Other\r\n");
    // The form has no "enabled" field, although the loaded filter is enabled. Apply starts from a
    // reset filter, so a missing field means off and not unchanged. "Logging" is accepted despite
    // its capital.
    ParameterList same = form({{"name", "Ads"},
                               {"type", "Alpha"},
                               {"new_name", "Ads"},
                               {"cmd", "Apply"},
                               {"Logging", "true"},
                               {"token", "secret"}});
    ASSERT_TRUE(manager.apply_form(same));
    // The filter is looked up again after each apply instead of keeping a pointer from before it.
    // The cast holds because this section was loaded as Alpha.
    const auto* ads = static_cast<const AlphaFilter*>(manager.find_filter("Ads"));
    ASSERT_NE(ads, nullptr);
    EXPECT_FALSE(ads->enabled()) << "an unchecked box is not sent";
    EXPECT_TRUE(ads->logging());
    // "colour = red" from the file is gone as well, since the form did not send it.
    EXPECT_TRUE(ads->kept_settings().empty()) << "the page's own fields are no settings";
    EXPECT_TRUE(manager.is_modified());

    // The new name is trimmed and then made unique: "Other" belongs to the second filter, so this
    // one becomes "Other 2" and keeps its place in the list.
    ParameterList taken = form({{"name", "Ads"}, {"new_name", " Other "}});
    ASSERT_TRUE(manager.apply_form(taken));
    EXPECT_EQ(names(), "Other 2|Other");
    // Apply writes the final name back into the caller's form, so the caller can find the filter
    // under the name it really got.
    EXPECT_EQ(taken.get("name"), "Other 2");

    // With raw_text the settings and the new name come from the text. Its type line has no effect:
    // the filter stays an Alpha, which the cast below relies on.
    ParameterList raw =
        form({{"name", "Other 2"},
              {"raw_text", "type = Beta\r\nname = Raw Name\r\nenabled = true\r\ncolour = green\r\n"}});
    ASSERT_TRUE(manager.apply_form(raw));
    const auto* renamed = static_cast<const AlphaFilter*>(manager.find_filter("Raw Name"));
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->type_name(), "Alpha");
    EXPECT_TRUE(renamed->enabled());
    ASSERT_EQ(renamed->kept_settings().size(), 1u);
    EXPECT_EQ(renamed->kept_settings()[0].second, "green");

    ParameterList missing = form({{"name", "Nobody"}, {"enabled", "true"}});
    EXPECT_FALSE(manager.apply_form(missing));
}

TEST_F(FilterManagerTest, SnapshotsNeverChange) {
    load("type = Beta\r\nname = A\r\nenabled = true\r\n\r\ntype = Beta\r\nname = B\r\n");
    // Holding the pointer keeps this list and its filters alive, whatever the manager does to its
    // own list afterwards.
    const std::shared_ptr<const FilterList> before = manager.snapshot();
    ParameterList edit = form({{"name", "A"}, {"new_name", "Renamed"}});
    ASSERT_TRUE(manager.apply_form(edit));
    manager.remove_filter("B");
    ASSERT_EQ(before->size(), 2u);
    EXPECT_EQ((*before)[0]->name(), "A");
    EXPECT_TRUE((*before)[0]->enabled());
    EXPECT_EQ((*before)[1]->name(), "B");
    const std::shared_ptr<const FilterList> after = manager.snapshot();
    ASSERT_EQ(after->size(), 1u);
    EXPECT_EQ((*after)[0]->name(), "Renamed");
    // Loading replaces the whole list, the strongest change possible, and the old snapshot still
    // has both its filters.
    manager.load(scratch.file("missing.cfg"));
    EXPECT_EQ(manager.snapshot()->size(), 0u);
    EXPECT_EQ(before->size(), 2u);
}

TEST_F(FilterManagerTest, SchedulesActWhileTheProxyRuns) {
    test::RecordingBlockList blocks;
    load("type = Beta\r\nname = Office\r\nenabled = true\r\ntime = mon-fri: 9:00-17:00\r\n");
    const Filter& office = *manager.filter_at(0);
    DateTime monday;
    // 5 February 2007 was a Monday, so 16:59:30 lies in the last minute of the schedule.
    monday.set(2007, 2, 5, 16, 59, 30);
    manager.update_activity(monday);
    EXPECT_TRUE(office.active());
    // An entry blocked in the name of Office; it must disappear once that filter goes inactive.
    BlockRecord record;
    record.filter_name = "Office";
    blocks.add(Url("http://a.example/"), "", record);
    // The count so far is the baseline: an unchanged number later shows that the second call did
    // no work.
    const std::size_t removals = blocks.removals().size();

    // The same minute is not checked again; the next one is.
    monday.set(2007, 2, 5, 16, 59, 59);
    // True here does not mean that anything was checked; false is the answer when the lock could
    // not be taken.
    EXPECT_TRUE(manager.check_activity(monday));
    EXPECT_EQ(blocks.removals().size(), removals);
    // At 17:01 the schedule has ended, so the filter turns inactive and its entry leaves the block
    // list.
    monday.set(2007, 2, 5, 17, 1, 0);
    EXPECT_TRUE(manager.check_activity(monday));
    EXPECT_FALSE(office.active());
    EXPECT_TRUE(blocks.entries().empty());

    // The check never waits for an editor that holds the lock.
    monday.set(2007, 2, 6, 10, 0, 0);
    // Starts as true, so the false expected below can only come from the thread.
    bool checked = true;
    {
        ScopedLock editing(manager.lock());
        std::thread timer([&] { checked = manager.check_activity(monday); });
        // Joined while the lock is still held. A check that waited for the lock would hang here.
        timer.join();
    }
    EXPECT_FALSE(checked);
    EXPECT_FALSE(office.active());
    // The refused check did not use up its minute: the same time is tried again and now switches
    // the filter on, as Tuesday at 10:00 is within the schedule.
    EXPECT_TRUE(manager.check_activity(monday));
    EXPECT_TRUE(office.active());
}

TEST_F(FilterManagerTest, TheTimerTaskRunsTheCheck) {
    static const char* const days[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
    // A schedule for the weekday three days ahead is inactive today, and still is if midnight
    // passes during the test.
    DateTime in_three_days;
    in_three_days.now();
    in_three_days.add_seconds(3 * 86400);
    load("type = Beta\r\nname = Later\r\nenabled = true\r\ntime = " +
         std::string(days[in_three_days.day_of_week()]) + "\r\n");
    const Filter& later = *manager.filter_at(0);
    EXPECT_FALSE(later.active());
    // Forces the filter active with a future time, so that only a later check at the real time can
    // turn it off.
    manager.update_activity(in_three_days);
    EXPECT_TRUE(later.active());

    std::uint32_t now_ms = 0;
    TimerService timer([&] { return now_ms; }, false);
    manager.start_activity_checks(timer);
    // Starting twice must leave a single task, or the check would run twice and one stop might not
    // end it.
    manager.start_activity_checks(timer);
    EXPECT_EQ(timer.task_count(), 1u);
    // The timer reads this variable as its clock, so the task falls due without any real waiting.
    now_ms = 1000;
    EXPECT_TRUE(timer.tick());
    EXPECT_FALSE(later.active()) << "checked at the time of the run";
    manager.stop_activity_checks();
    EXPECT_EQ(timer.task_count(), 0u);
}

}  // namespace
}  // namespace kelp
