// The parts of the filter editor and what its form targets do, on a manager of the test's
// own: the list's bullets, links and width, the buttons, the type radios, every command of
// "update-filter" with the selection it leads to, and "add-filter" with the filtering
// switch.
#include "admin/filter_editor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "admin/filter_pages.h"
#include "admin/form_guard.h"
#include "filtering/core/plain_filter.h"
#include "filtering/manager/filter_manager.h"
#include "foundation/streams/memory_stream.h"

namespace kelp {
namespace {

// Calls the filter editor's functions directly on a FilterManager, without a connection. A test
// fills the manager, builds the fields a browser would post, runs the command and checks the
// location it returns, the order of the filters and the filtering switch. Two small filter types
// serve this: one with plain settings, and one that notes which keys are set on it. Types must be
// registered before filters of them can be added, which the fixture's constructor does for its own
// manager.
class TestTypeFilter : public PlainFilter {
public:
    static std::unique_ptr<Filter> create() { return std::make_unique<TestTypeFilter>(); }
    std::string_view type_name() const override { return "Test Type"; }
    std::unique_ptr<Filter> clone() const override { return std::make_unique<TestTypeFilter>(*this); }
};

// Records every key that reaches it, handled or not.
std::vector<std::string> keys_set;
// The keys go into a vector outside the class, because the manager makes the filters through
// create() and the record must not depend on one instance or its copies.
class RecordingFilter : public Filter {
public:
    static std::unique_ptr<Filter> create() { return std::make_unique<RecordingFilter>(); }
    std::string_view type_name() const override { return "Recording"; }
    std::unique_ptr<Filter> clone() const override { return std::make_unique<RecordingFilter>(*this); }
    bool set(std::string_view key, std::string_view value) override {
        // The key is copied into a string of its own, so the record stays valid after the caller's
        // view is gone.
        keys_set.emplace_back(key);
        return Filter::set(key, value);
    }
};

class FilterEditorTest : public ::testing::Test {
protected:
    // The types are registered under the same strings that type_name() returns. The test of the
    // radios relies on "Test Type" being registered before "Recording".
    FilterEditorTest() {
        manager.add_type("Test Type", TestTypeFilter::create);
        manager.add_type("Recording", RecordingFilter::create);
    }
    void add(std::initializer_list<const char*> names) {
        // Filters are appended, so the order of the names gives their positions, starting at 0.
        for (const char* name : names) manager.add_filter("Test Type", name);
    }
    // Joins the names in list order, such as "A|B|C", so that one comparison checks order, count
    // and names together.
    std::string names() const {
        std::string text;
        for (std::size_t i = 0; i < manager.filter_count(); ++i)
            text += (i ? "|" : "") + manager.filter_at(i)->name();
        return text;
    }
    std::string section(std::string_view name) const {
        MemoryStream out;
        // The result is used without a check, so the named filter must exist.
        manager.find_filter(name)->write_section(out);
        return out.text();
    }
    // The editor's form of the named filter as a browser posts it.
    static ParameterList form(std::string_view name, int no, std::string_view cmd, bool raw = false) {
        // The position is sent beside the name on purpose: a test can make the two disagree, as
        // when a filter was moved after the form was built. There is no "enabled" field unless a
        // test adds one, like a checkbox left clear.
        ParameterList fields;
        fields.set("token", form_token());
        fields.set("name", name);
        fields.set("type", "Test Type");
        fields.set("filter_no", std::to_string(no));
        fields.set("raw_view", raw ? "1" : "0");
        fields.set("cmd", cmd);
        return fields;
    }
    std::string command(const ParameterList& fields) {
        // The switch is passed along because deleting the last filter changes it.
        return run_filter_command(manager, fields, filtering);
    }

    FilterManager manager;
    std::atomic<bool> filtering{true};
};

TEST_F(FilterEditorTest, ListShowsEachFilterWithItsBulletAndEscapedLink) {
    // The first argument says whether the filter is enabled and the second whether it is active
    // now. Yellow is the case between: enabled, but outside its day or time range.
    EXPECT_EQ(filter_status_bullet(false, false),
              "<img border=0 align=\"bottom\" src=\"bullet-red.png\" alt=\"Disabled\">");
    EXPECT_EQ(filter_status_bullet(true, true),
              "<img border=0 align=\"bottom\" src=\"bullet-green.png\" alt=\"Enabled\">");
    EXPECT_EQ(filter_status_bullet(true, false),
              "<img border=0 align=\"bottom\" src=\"bullet-yellow.png\" "
              "alt=\"Currently inactive due to specified day/time range\">");
    EXPECT_EQ(filter_list_link(3, "<b>Ads</b>", false, false),
              "<a href=\"/filters?no=3\">&lt;b&gt;Ads&lt;/b&gt;</a><br>");
    // In the raw view the link carries raw=1, so that choosing another filter keeps the view. Its
    // ampersand is written as an entity because it stands inside an attribute.
    EXPECT_EQ(filter_list_link(0, "Ads", true, true),
              "<a href=\"/filters?no=0&amp;raw=1\"><font color=red><b>Ads</b></font></a><br>");

    add({"One", "<script>alert(1)</script>"});
    // The form has no "enabled" field, so applying it turns "One" off. The second filter is left
    // as add_filter made it, enabled, which gives the list one bullet of each colour.
    ParameterList disable = form("One", 0, "Apply");
    manager.apply_form(disable);
    const std::string list = filter_list_html(manager, 1, true);
    EXPECT_NE(
        list.find(
            "bullet-red.png\" alt=\"Disabled\">&nbsp;</td><td><a href=\"/filters?no=0&amp;raw=1\">One</a>"),
        std::string::npos)
        << list;
    EXPECT_NE(
        list.find("bullet-green.png\" alt=\"Enabled\">&nbsp;</td><td><a href=\"/filters?no=1&amp;raw=1\">"
                  "<font color=red><b>&lt;script&gt;alert(1)&lt;/script&gt;</b></font></a>"),
        std::string::npos)
        << list;
    // The name may appear only in escaped form, wherever the list shows it.
    EXPECT_EQ(list.find("<script>"), std::string::npos);
}

TEST_F(FilterEditorTest, ListColumnIsEightPixelsPerByteOfTheLongestNameWithin200And370) {
    // An empty list still gets the minimum width. "Ads" needs 3 * 8 + 50 = 74 and stays at 200 as
    // well.
    EXPECT_EQ(filter_list_width(manager), 200);
    add({"Ads"});
    EXPECT_EQ(filter_list_width(manager), 200);
    add({"Twenty-three bytes long"});  // 184 + 50
    EXPECT_EQ(filter_list_width(manager), 234);
    // This name has 43 bytes, so 43 * 8 + 50 = 394 is cut to 370.
    add({"A very long filter name that goes on and on"});
    EXPECT_EQ(filter_list_width(manager), 370);
}

TEST_F(FilterEditorTest, NineButtonsWithTheViewSwitchOfTheOtherView) {
    const std::string form_view = filter_command_buttons(false);
    const std::string raw_view = filter_command_buttons(true);
    const char* values[] = {"Apply",  "Clone",  "Delete",   "Raw", "&lt;&lt;",
                            " &lt; ", " &gt; ", "&gt;&gt;", "Help"};
    std::size_t at = 0;
    for (const char* value : values) {
        SCOPED_TRACE(value);
        // Each search starts where the last button was found, so the order is checked too. Once a
        // button is missing, the position is npos and the later searches fail with it.
        at = form_view.find(std::string("name=\"cmd\" type=\"submit\" value=\"") + value + "\"", at);
        EXPECT_NE(at, std::string::npos);
    }
    EXPECT_NE(form_view.find("value=\"Raw\" title=\"Switch to raw mode\">\r\n"), std::string::npos);
    EXPECT_NE(raw_view.find("value=\"Form\" title=\"Switch to form mode\">\r\n"), std::string::npos);
    EXPECT_NE(form_view.find("value=\" &lt; \" title=\"Move this filter up\">\r\n"), std::string::npos);
    EXPECT_NE(form_view.find("value=\"Help\">\r\n"), std::string::npos);
}

TEST_F(FilterEditorTest, TypeRadiosInRegistryOrderNoneChosen) {
    const std::string radios = filter_type_radios(manager);
    const std::size_t recording = radios.find("type=\"radio\" value=\"Recording\">");
    const std::size_t test_type = radios.find("type=\"radio\" value=\"Test Type\">");
    ASSERT_NE(recording, std::string::npos) << radios;
    ASSERT_NE(test_type, std::string::npos) << radios;
    // "Recording" was registered second but comes first, so the order of the registry is not the
    // order of registration.
    EXPECT_LT(recording, test_type);
    EXPECT_EQ(radios.find("checked"), std::string::npos);
    EXPECT_NE(radios.find("Test Type</label> <br>\r\n"), std::string::npos) << radios;
}

TEST_F(FilterEditorTest, SelectionOfTheQuery) {
    add({"A", "B", "C"});
    EXPECT_EQ(selected_filter_position(manager, ""), 0);
    // An asterisk means the last filter, here 2. Text that is not a number falls back to the
    // first, and hexadecimal is read as a number.
    EXPECT_EQ(selected_filter_position(manager, "*"), 2);
    EXPECT_EQ(selected_filter_position(manager, "0x1"), 1);
    EXPECT_EQ(selected_filter_position(manager, "junk"), 0);
    // Position 7 is past the end: the page still shows the list but leaves out the editing form.
    const std::string beyond = filters_page_body(manager, 7, false);
    EXPECT_EQ(beyond.find("/update-filter"), std::string::npos);
    EXPECT_NE(beyond.find("<a href=\"/filters?no=2\">C</a>"), std::string::npos);
    FilterManager empty;
    // With no filters there is no last one, and the result is -1 rather than 0.
    EXPECT_EQ(selected_filter_position(empty, "*"), -1);
}

TEST_F(FilterEditorTest, EveryCommandWithTheSelectionItLeadsTo) {
    struct Case {
        const char* name;
        int no;
        bool raw;
        const char* cmd;
        const char* location;
        const char* order;
    };
    // The location follows the filter after the command. Deleting C at 2 selects 1, while deleting
    // A at 0 stays at 0. Moving past either end changes nothing. Clone and ">>" leave the filter
    // at the end, so they answer with the asterisk. Raw and Form answer with the other view, and
    // "#submit" is added by the commands that apply the form and stay on the filter.
    const Case cases[] = {
        {"B", 1, false, "Apply", "/filters?no=1&raw=0#submit", "A|B|C"},
        {"B", 1, true, " save ", "/filters?no=1&raw=1#submit", "A|B|C"},
        {"B", 1, false, "Raw", "/filters?no=1&raw=1#submit", "A|B|C"},
        {"B", 1, true, "Form", "/filters?no=1&raw=0#submit", "A|B|C"},
        {"C", 2, false, "Delete", "/filters?no=1&raw=0", "A|B"},
        {"A", 0, true, "Delete", "/filters?no=0&raw=1", "B|C"},
        {"B", 1, false, "Clone", "/filters?no=*&raw=0", "A|B|C|B 2"},
        {"A", 0, false, " < ", "/filters?no=0&raw=0", "A|B|C"},
        {"C", 2, false, " < ", "/filters?no=1&raw=0", "A|C|B"},
        {"C", 2, true, " > ", "/filters?no=2&raw=1", "A|B|C"},
        {"A", 0, false, " > ", "/filters?no=1&raw=0", "B|A|C"},
        {"C", 2, false, "<<", "/filters?no=0&raw=0", "C|A|B"},
        {"A", 0, false, ">>", "/filters?no=*&raw=0", "B|C|A"},
        {"B", 1, false, "Help", "/doc/test-type.html", "A|B|C"},
        {"B", 1, false, "Cancel", "/filters?no=1&raw=0", "A|B|C"},
        // A name that no filter has: nothing changes.
        {"Gone", 1, false, "Delete", "/filters?no=1&raw=0", "A|B|C"},
        {"Gone", 1, false, "Clone", "/filters?no=1&raw=0", "A|B|C"},
        {"Gone", 0, false, "<<", "/filters?no=0&raw=0", "A|B|C"},
        // A form built before another editor moved the filter: the command acts where the
        // filter stands now.
        {"C", 0, false, " > ", "/filters?no=2&raw=0", "A|B|C"},
        {"A", 2, false, "Apply", "/filters?no=0&raw=0#submit", "A|B|C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cmd) + " " + c.name);
        // Each row gets a new manager, since commands reorder, add or delete filters and the rows
        // must not affect one another.
        FilterManager fresh;
        fresh.add_type("Test Type", TestTypeFilter::create);
        for (const char* name : {"A", "B", "C"}) fresh.add_filter("Test Type", name);
        EXPECT_EQ(run_filter_command(fresh, form(c.name, c.no, c.cmd, c.raw), filtering), c.location);
        std::string order;
        for (std::size_t i = 0; i < fresh.filter_count(); ++i)
            order += (i ? "|" : "") + fresh.filter_at(i)->name();
        EXPECT_EQ(order, c.order);
        // The switch is shared by the rows and must stay on throughout: even after a Delete, two
        // filters remain.
        EXPECT_TRUE(filtering.load());
    }
}

TEST_F(FilterEditorTest, DeletingTheOnlyFilterTurnsFilteringOff) {
    add({"Only"});
    EXPECT_EQ(command(form("Only", 0, "Delete")), "/filters?no=0&raw=0");
    EXPECT_EQ(manager.filter_count(), 0u);
    // An empty list has nothing to filter with, so the switch goes off together with the last
    // filter.
    EXPECT_FALSE(filtering.load());
    // A stale form on the empty list finds nothing and turns nothing.
    filtering = true;
    // The switch was set again by hand to show that only a deletion that really happens turns it
    // off.
    command(form("Only", 0, "Delete"));
    EXPECT_TRUE(filtering.load());
}

TEST_F(FilterEditorTest, CloneCarriesTheEditedSettingsAsTheSourceDoes) {
    add({"Ads"});
    ParameterList fields = form("Ads", 0, "Clone");
    // These edits are in the form and not yet in the filter. Clone has to apply them to the source
    // first and copy it afterwards, or one of the two would lack them.
    fields.set("enabled", "true");
    fields.set("include_list", "ads.example\r\n");
    EXPECT_EQ(command(fields), "/filters?no=*&raw=0");
    // The copy cannot share the name of its source, so a number is added.
    EXPECT_EQ(names(), "Ads|Ads 2");
    for (const char* name : {"Ads", "Ads 2"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(manager.find_filter(name)->enabled());
        EXPECT_NE(section(name).find("include = ads.example\r\n"), std::string::npos);
    }
}

TEST_F(FilterEditorTest, RawTextIsAppliedBeforeTheViewSwitches) {
    add({"Ads", "Other"});
    ParameterList fields = form("Ads", 0, "Form", true);
    // The text claims a name that is taken and a different type. The name becomes "Other 2" to
    // stay unique, the type line has no effect, and the include line is taken over.
    fields.set("raw_text",
               "name = Other\r\ntype = Recording\r\nenabled = true\r\ninclude = raw.example\r\n\r\n");
    // The location leads to the form view, while the text posted from the raw view has already
    // been stored.
    EXPECT_EQ(command(fields), "/filters?no=0&raw=0#submit");
    EXPECT_EQ(names(), "Other 2|Other");
    EXPECT_EQ(manager.filter_at(0)->type_name(), "Test Type");
    EXPECT_NE(section("Other 2").find("include = raw.example\r\n"), std::string::npos);
}

TEST_F(FilterEditorTest, TheFormTokenNeverReachesAFilter) {
    manager.add_filter("Recording", "Rec");
    // Clearing after the filter is added leaves only the keys that the form sets.
    keys_set.clear();
    ParameterList fields = form("Rec", 0, "Apply");
    fields.set("type", "Recording");
    fields.set("enabled", "true");
    command(fields);
    // This shows that the form did reach the filter; without it, the check for the token would
    // also pass if nothing had been set.
    EXPECT_NE(std::find(keys_set.begin(), keys_set.end(), "enabled"), keys_set.end());
    EXPECT_EQ(std::find(keys_set.begin(), keys_set.end(), kFormTokenName), keys_set.end());
}

TEST_F(FilterEditorTest, HelpWithNoFilterAtThePositionGoesBackToTheEditor) {
    add({"A"});
    EXPECT_EQ(command(form("Gone", 7, "Help")), "/filters?no=7&raw=0");
    // The position is written as an unsigned 32-bit number, so -1 appears as 4294967295.
    EXPECT_EQ(command(form("Gone", -1, "Help")), "/filters?no=4294967295&raw=0");
}

TEST_F(FilterEditorTest, AddFilterTurnsFilteringOnForTheFirstOnly) {
    const auto add_form = [](const char* cmd, const char* type, const char* name) {
        ParameterList fields;
        fields.set("cmd", cmd);
        // A null type leaves the field out altogether, as when no radio button is chosen.
        if (type) fields.set("type", type);
        fields.set("name", name);
        return fields;
    };
    filtering = false;
    // The spaces around the command and the name are dropped, and so is the number at the end: "
    // Ads 3 " is stored as "Ads".
    EXPECT_EQ(run_add_filter_command(manager, add_form(" Add ", "Test Type", "  Ads 3 "), filtering),
              "/filters?no=*");
    EXPECT_TRUE(filtering.load());
    filtering = false;
    // The list already has a filter, so adding one leaves the switch off. The name "Ads" is taken,
    // and the new filter becomes "Ads 2".
    EXPECT_EQ(run_add_filter_command(manager, add_form("Add", "Test Type", "Ads"), filtering),
              "/filters?no=*");
    EXPECT_FALSE(filtering.load());
    EXPECT_EQ(names(), "Ads|Ads 2");
    // A new filter is enabled by itself, even while filtering as a whole is off.
    EXPECT_TRUE(manager.filter_at(1)->enabled());
    EXPECT_EQ(run_add_filter_command(manager, add_form("Add", nullptr, "X"), filtering), "/filters");
    // Type names are compared with their letter case, so "test type" is unknown and is treated
    // like a missing type.
    EXPECT_EQ(run_add_filter_command(manager, add_form("Add", "test type", "X"), filtering), "/filters");
    EXPECT_EQ(run_add_filter_command(manager, add_form("Help", "Test Type", "X"), filtering),
              "/doc/add-filter-form.html");
    EXPECT_EQ(run_add_filter_command(manager, add_form("Cancel", "Test Type", "X"), filtering), "/filters");
    // The four calls before this one must not have added "X".
    EXPECT_EQ(names(), "Ads|Ads 2");
}

}  // namespace
}  // namespace kelp
