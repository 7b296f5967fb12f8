// The filter editor pages over a loopback connection, on the process's filter manager with
// the registered types: the editor in its form and raw views (escaped, with the token), the
// new-filter form, posts that edit the list at once, posts that the guard refuses or that are
// too large, administrators only, and a client that does not read keeping no lock.
#include "admin/filter_pages.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "admin/dispatcher.h"
#include "admin/form_guard.h"
#include "engine/access/user_access_control.h"
#include "filtering/manager/filter_manager.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/url/percent_coding.h"
#include "support/filter_type_names.h"
#include "support/filters_file.h"
#include "support/admin_forms.h"
#include "support/handler_harness.h"
#include "support/recording_block_list.h"
#include "support/scratch_directory.h"
#include "support/wait_until.h"

namespace kelp {
namespace {

// Sends requests to the administration pages through a HandlerHarness and checks the outcome in
// the HTML that comes back and in the filter manager itself. A test starts the harness, then get()
// or post() leaves the latest answer in response and body, which shows() searches, while names()
// and section() read the manager directly. The manager is one object for the whole process, so the
// constructor loads three known filters into it before the test body runs, and a test that needs
// another list calls load() again. A refused post ends its connection, so tests that go on after
// one use a new harness.
class FilterPagesTest : public ::testing::Test {
protected:
    FilterPagesTest() {
        harness.objects.access_control = std::make_unique<UserAccessControl>(harness.objects, users, logins);
        harness.objects.admin_dispatcher = std::make_unique<AdminPages>(users, logins);
        // Position 0 is an enabled Blacklist, position 1 has markup for a name and no "enabled"
        // line, and position 2 is the last one. The tests address the filters by these positions,
        // so a new section belongs at the end, and the expectations on "*" and on names() change
        // with it.
        load(test::FiltersFile()
                 .section("Blacklist")
                 .line("name", "Ads")
                 .line("enabled", "true")
                 .line("include", "ads.example")
                 .section("Cookie Filter")
                 .line("name", "<script>alert(1)</script>")
                 .section("Content Filter")
                 .line("name", "Words")
                 .line("enabled", "true")
                 .line("include", "*")
                 .text());
    }
    // The manager outlives the fixture, so it is pointed away from this test's filters.cfg while
    // the scratch directory still exists; members are destroyed after this body has run.
    ~FilterPagesTest() override { manager().load(scratch.file("none.cfg")); }

    static FilterManager& manager() { return FilterManager::instance(); }
    // Goes through a real file, so the manager's state is that of a fresh load: the list is
    // replaced and is_modified() is false until an edit.
    void load(const std::string& text) {
        test::write_file(scratch.file("filters.cfg"), text);
        manager().load(scratch.file("filters.cfg"));
    }
    // Joins the names in list order, so one comparison covers count, order and spelling: the list
    // of the constructor gives "Ads|<script>alert(1)</script>|Words", an empty list gives "".
    std::string names() const {
        std::string text;
        for (std::size_t i = 0; i < manager().filter_count(); ++i)
            text += (i ? "|" : "") + manager().filter_at(i)->name();
        return text;
    }
    // The text the manager itself writes for one filter. The position is not checked here, so it
    // must be below filter_count().
    std::string section(std::size_t position) const {
        MemoryStream out;
        manager().filter_at(position)->write_section(out);
        return out.text();
    }

    // A form post of url-encoded fields, with the token unless told otherwise.
    void post(const std::string& path, const std::string& fields, const std::string& headers = "",
              bool with_token = true) {
        // A failed ASSERT leaves this helper but not the calling test, which then goes on with the
        // response and body it had before. Extra headers are whole lines, each with its own line
        // break.
        ASSERT_TRUE(test::send_form(harness, "POST", path,
                                    with_token ? test::with_form_token(fields) : fields, headers, response,
                                    body));
    }
    void get(const std::string& path) {
        ASSERT_TRUE(test::send_form(harness, "GET", path, "", "", response, body));
    }
    bool shows(const std::string& text) const { return body.find(text) != std::string::npos; }

    test::ScratchDirectory scratch;
    AdminUsers users;
    LoginCache logins;
    // Declared after users and logins, so it is destroyed before them: the access control and the
    // dispatcher it owns were constructed with both.
    test::HandlerHarness harness;
    HttpResponse response;
    std::string body;
};

TEST_F(FilterPagesTest, EditorShowsTheListAndTheSelectedFiltersForm) {
    ASSERT_TRUE(harness.start());
    // The query is no part of the page's name.
    get("/filters?no=2");
    EXPECT_EQ(response.status(), 200);
    // DENY keeps browsers from showing the page inside a frame of another page.
    EXPECT_EQ(response.header("X-Frame-Options"), "DENY");
    EXPECT_TRUE(shows("<h3>Filter Editor</h3>"));
    EXPECT_TRUE(shows("<font color=\"red\">filters</font>"));
    // The longest name has 25 bytes.
    EXPECT_TRUE(shows("<td valign=top width=250>"));
    EXPECT_TRUE(shows("<a href=\"/filters?no=0\">Ads</a>"));
    // The section of this filter has no "enabled" line, and such a filter is listed as disabled.
    EXPECT_TRUE(
        shows("bullet-red.png\" alt=\"Disabled\">&nbsp;</td><td><a href=\"/filters?no=1\">"
              "&lt;script&gt;alert(1)&lt;/script&gt;</a>"));
    EXPECT_FALSE(shows("<script>"));
    EXPECT_TRUE(shows("<a href=\"/filters?no=2\"><font color=red><b>Words</b></font></a>"));
    EXPECT_TRUE(shows("<b>Words: <i>Content Filter</i></b>"));
    EXPECT_TRUE(shows("<form action=\"/update-filter\" method=\"post\">\r\n" + form_token_field()));
    // These fields send the selected filter's name, type, position and view back with the form;
    // the posts in the tests below build the same fields by hand.
    for (const char* hidden :
         {"name=\"name\" type=\"hidden\" value=\"Words\"",
          "name=\"type\" type=\"hidden\" value=\"Content Filter\"",
          "name=\"filter_no\" type=\"hidden\" value=\"2\"", "name=\"raw_view\" type=\"hidden\" value=\"0\""})
        EXPECT_TRUE(shows(hidden)) << hidden;
    // The settings form between the two button rows, the lower one after the anchor.
    const std::size_t settings = body.find("name=\"new_name\"");
    // Must stop the test when the field is missing: npos is the largest size_t, so the "less than
    // settings" check that follows would pass for any button found.
    ASSERT_NE(settings, std::string::npos);
    EXPECT_LT(body.find("value=\"Apply\""), settings);
    EXPECT_GT(body.find("<a name=\"submit\">\r\n"), settings);
    // The first Apply stands before the settings and the last one after the anchor, which proves
    // two button rows. This line also catches a missing anchor, since nothing is greater than
    // npos, whereas the line before it would accept that.
    EXPECT_GT(body.rfind("value=\"Apply\""), body.find("<a name=\"submit\">"));
    EXPECT_TRUE(shows("<form action=\"/new-filter\" method=\"post\">"));
    EXPECT_TRUE(shows("value=\"Add filter\" title=\"Add a new filter\""));
    EXPECT_TRUE(shows("<b>Legend</b>"));
    EXPECT_TRUE(shows("&nbsp;Currently inactive (time condition)<br>"));

    // "*" selects the last, no query the first, and a name is escaped in the name block too.
    get("/filters?no=*");
    EXPECT_TRUE(shows("<b>Words: <i>Content Filter</i></b>"));
    get("/filters");
    EXPECT_TRUE(shows("<b>Ads: <i>Blacklist</i></b>"));
    get("/filters?no=1");
    EXPECT_TRUE(shows("<b>&lt;script&gt;alert(1)&lt;/script&gt;: <i>Cookie Filter</i></b>"));
    // The name is also the value of an input field, where an unescaped quote or bracket would end
    // the attribute or the tag.
    EXPECT_TRUE(shows("value=\"&lt;script&gt;alert(1)&lt;/script&gt;\""));
    EXPECT_FALSE(shows("<script>"));
}

TEST_F(FilterPagesTest, RawViewHoldsTheSectionAndEveryLinkKeepsIt) {
    ASSERT_TRUE(harness.start());
    get("/filters?no=0&raw=1");
    // The ampersand between the two parameters is written as an entity because the link stands in
    // an HTML attribute.
    EXPECT_TRUE(shows("<a href=\"/filters?no=1&amp;raw=1\">"));
    EXPECT_TRUE(shows("name=\"raw_view\" type=\"hidden\" value=\"1\""));
    EXPECT_TRUE(shows("value=\"Form\" title=\"Switch to form mode\""));
    EXPECT_FALSE(shows("name=\"new_name\""));
    const std::size_t area = body.find("name=\"raw_text\"");
    ASSERT_NE(area, std::string::npos);
    // The expected text is 34 bytes long: 32 up to the closing bracket of the tag and 2 for the
    // line break. The offset below uses the same number, so both change together.
    EXPECT_EQ(body.substr(area, 34), "name=\"raw_text\" rows=20 cols=52>\r\n");
    // The browser drops the line break that follows the start tag.
    const std::size_t text = area + 34;
    const std::string shown = body.substr(text, body.find("</textarea>", text) - text);
    // Compares the bytes as they were sent, without undoing any HTML escaping.
    EXPECT_EQ(shown, section(0));
    EXPECT_TRUE(shown.starts_with("name = Ads\r\n"));
    EXPECT_TRUE(shown.ends_with("\r\n\r\n"));
}

TEST_F(FilterPagesTest, EmptyListShowsTheAddButtonAndTheLegendOnly) {
    // Replaces the three filters that the constructor loaded.
    load("");
    ASSERT_TRUE(harness.start());
    get("/filters");
    EXPECT_EQ(response.status(), 200);
    EXPECT_TRUE(shows("value=\"Add filter\""));
    EXPECT_TRUE(shows("<b>Legend</b>"));
    EXPECT_FALSE(shows("/update-filter"));
    EXPECT_FALSE(shows("value=\"Apply\""));
}

TEST_F(FilterPagesTest, NewFilterFormListsEveryTypeAlphabetically) {
    ASSERT_TRUE(harness.start());
    get("/new-filter");
    EXPECT_EQ(response.status(), 200);
    EXPECT_TRUE(shows("<h3>New Filter</h3>\r\n<form action=\"/add-filter\" method=\"post\">\r\n" +
                      form_token_field()));
    // No menu item is the current one.
    EXPECT_FALSE(shows("<font color=\"red\">"));
    // Each type must be found further down than the one before, so the radio buttons have to
    // follow the order of type_name_at().
    std::size_t last = 0;
    int radios = 0;
    for (std::size_t n = 0; n < manager().type_count(); ++n) {
        // The closing quote and bracket are part of the search, so a type whose name merely begins
        // with this one does not match.
        const std::size_t at = body.find("type=\"radio\" value=\"" + manager().type_name_at(n) + "\">");
        ASSERT_NE(at, std::string::npos) << manager().type_name_at(n);
        EXPECT_GT(at, last);
        last = at;
        ++radios;
    }
    // The loop counts one button for each type of the manager, so this pins the number of
    // registered types; registering another means raising it.
    EXPECT_EQ(radios, 19);
    // Checks the page against a list kept by the tests, independent of what the manager reports
    // about itself.
    for (const char* type : test::kFilterTypeNames)
        EXPECT_TRUE(shows(std::string("value=\"") + type + "\">")) << type;
    EXPECT_FALSE(shows(" checked"));
    for (const char* button : {"value=\"Add\">", "value=\"Cancel\">", "value=\"Help\">"})
        EXPECT_TRUE(shows(button)) << button;
}

TEST_F(FilterPagesTest, EditsActOnTheListInMemoryAtOnce) {
    // Starts with filtering off and no filters, so that the switch found on after the first Add
    // can be put down to that post.
    harness.objects.values.filtering = false;
    load("");
    ASSERT_TRUE(harness.start());
    // In form encoding a plus is a space, so the posted name is " Tracker " and the stored one is
    // expected without the blanks around it.
    post("/add-filter", "type=Blacklist&name=+Tracker+&cmd=Add");
    EXPECT_EQ(response.status(), 302);
    EXPECT_EQ(response.header("Location"), "/filters?no=*");
    EXPECT_TRUE(harness.objects.values.filtering.load());
    EXPECT_TRUE(manager().is_modified());
    ASSERT_EQ(names(), "Tracker");

    // "name" and "filter_no" say which filter is meant, while "new_name" holds the name it gets.
    // The line in include_list becomes an include entry of the section.
    post("/update-filter",
         "name=Tracker&type=Blacklist&filter_no=0&raw_view=0&enabled=true&new_name=Trackers"
         "&include_list=" +
             form_encode("tracker.example\r\n") + "&cmd=Apply");
    EXPECT_EQ(response.header("Location"), "/filters?no=0&raw=0#submit");
    EXPECT_EQ(names(), "Trackers");
    EXPECT_NE(section(0).find("include = tracker.example\r\n"), std::string::npos);
    // The token travels among the settings fields, but must not end up in the filter's own text.
    EXPECT_EQ(section(0).find("token"), std::string::npos);
    EXPECT_EQ(manager().snapshot()->size(), 1u);

    post("/update-filter", "name=Trackers&type=Blacklist&filter_no=0&raw_view=0&enabled=true&cmd=Help");
    EXPECT_EQ(response.header("Location"), "/doc/blacklist.html");
    // Deleting the one filter left also turns filtering off, the reverse of what the first Add
    // did. The redirect still names position 0, although the list is now empty.
    post("/update-filter", "name=Trackers&type=Blacklist&filter_no=0&raw_view=0&cmd=Delete");
    EXPECT_EQ(response.header("Location"), "/filters?no=0&raw=0");
    EXPECT_EQ(names(), "");
    EXPECT_FALSE(harness.objects.values.filtering.load());
}

TEST_F(FilterPagesTest, AnEditForgetsTheBlocksOfTheListBeforeIt) {
    test::RecordingBlockList blocks;
    const auto block = [&] { blocks.add(Url("http://ads.example/banner.gif"), "", BlockRecord()); };
    block();
    ASSERT_TRUE(harness.start());
    // Sent without the token, so the guard refuses it; a refused edit has to leave the recorded
    // block in place.
    post("/update-filter", "name=Ads&filter_no=0&raw_view=0&cmd=Apply", "", false);
    EXPECT_EQ(response.status(), 403);
    EXPECT_EQ(blocks.entries().size(), 1u);

    // The refusal above ended the first connection, so the valid post needs a harness of its own.
    test::HandlerHarness again;
    again.objects.admin_dispatcher = std::make_unique<AdminPages>(users, logins);
    ASSERT_TRUE(again.start());
    ASSERT_TRUE(test::send_form(
        again, "POST", "/update-filter",
        test::with_form_token("name=Ads&filter_no=0&raw_view=0&enabled=true&cmd=Apply"), "", response, body));
    EXPECT_EQ(response.status(), 302);
    EXPECT_TRUE(blocks.entries().empty());
    // A command that changes nothing keeps them.
    block();
    ASSERT_TRUE(test::send_form(again, "POST", "/add-filter", test::with_form_token("cmd=Cancel"), "",
                                response, body));
    EXPECT_EQ(response.header("Location"), "/filters");
    EXPECT_EQ(blocks.entries().size(), 1u);
}

TEST_F(FilterPagesTest, RefusedPostsChangeNothing) {
    struct Case {
        std::string method, path, fields, headers;
        bool token;
        int status;
    };
    // The command in these fields is Delete, so a post that slipped through would show up in
    // names().
    const std::string apply = "name=Ads&filter_no=0&raw_view=0&cmd=Delete";
    const std::string add = "type=Blacklist&name=Evil&cmd=Add";
    // A POST row with a token has a different reason to be refused: a foreign or null Origin, a
    // foreign Referer, or its size. In the last row the name alone has kFormBodyLimit bytes, so
    // the fields around it push the body over the limit and the answer is 413 instead of 403.
    const Case cases[] = {
        {"POST", "/update-filter", apply, "", false, 403},
        {"POST", "/update-filter", apply, "Origin: http://evil.example\r\n", true, 403},
        {"POST", "/update-filter", apply, "Origin: null\r\n", true, 403},
        {"POST", "/add-filter", add, "Referer: http://evil.example/form.html\r\n", true, 403},
        {"POST", "/add-filter", add, "", false, 403},
        {"GET", "/update-filter?" + apply, "", "", true, 403},
        {"GET", "/add-filter?" + add, "", "", true, 403},
        {"POST", "/add-filter", "type=Blacklist&cmd=Add&name=" + std::string(kFormBodyLimit, 'a'), "", true,
         413},
    };
    const std::string before = names();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path.substr(0, 40) + " " + c.headers);
        // A new harness for each case, because each refusal is expected to end its connection.
        test::HandlerHarness one;
        one.objects.admin_dispatcher = std::make_unique<AdminPages>(users, logins);
        ASSERT_TRUE(one.start());
        ASSERT_TRUE(test::send_form(one, c.method, c.path,
                                    c.token ? test::with_form_token(c.fields) : c.fields, c.headers, response,
                                    body));
        EXPECT_EQ(response.status(), c.status);
        EXPECT_TRUE(one.finished_within(5000));
        EXPECT_EQ(names(), before);
        // The load in the constructor left this flag clear, so it also reveals an edit that
        // happens to keep the names.
        EXPECT_FALSE(manager().is_modified());
    }
}

TEST_F(FilterPagesTest, OnlyAdministratorsSeeOrChangeTheList) {
    harness.objects.admin_list.add_list(true, "127.0.0.2");
    ASSERT_TRUE(harness.start());
    get("/filters");
    EXPECT_EQ(response.status(), 403);
    EXPECT_FALSE(shows("Ads"));
    test::HandlerHarness again;
    again.objects.admin_list.add_list(true, "127.0.0.2");
    // The access control is built on the objects of this second harness, since that is where its
    // administrator list was added.
    again.objects.access_control = std::make_unique<UserAccessControl>(again.objects, users, logins);
    again.objects.admin_dispatcher = std::make_unique<AdminPages>(users, logins);
    ASSERT_TRUE(again.start());
    // The post carries a valid token and no foreign header, so the 403 comes from the access test
    // and not from the form guard.
    ASSERT_TRUE(test::send_form(again, "POST", "/update-filter",
                                test::with_form_token("name=Ads&filter_no=0&raw_view=0&cmd=Delete"), "",
                                response, body));
    EXPECT_EQ(response.status(), 403);
    EXPECT_EQ(names(), "Ads|<script>alert(1)</script>|Words");
}

TEST_F(FilterPagesTest, AClientThatDoesNotReadHoldsNoLock) {
    // A page far larger than what the socket buffers take: its sending waits on the client.
    manager().add_filter("Blacklist", std::string(8 << 20, 'n'));
    // Making a page of this size takes a while in the sanitizer build on a loaded machine.
    ASSERT_TRUE(harness.start(60000));
    // Position 3 is the filter just added behind the three loaded ones. Just the head of the
    // answer is read at first, so the page's sender stays blocked on the unread rest.
    ASSERT_TRUE(
        harness.send("GET /filters?no=3 HTTP/1.1\r\nHost: " + harness.objects.redirect_to_self + "\r\n\r\n"));
    const std::string page_head = harness.read_head_bytes();
    EXPECT_TRUE(page_head.starts_with("HTTP/1.1 200")) << page_head;
    EXPECT_TRUE(test::wait_until(
        [] {
            // Runs on the test's thread: if the page were sent with the lock held, try_enter()
            // would fail until the wait runs out, as nobody reads the body meanwhile. A lock
            // obtained is given back at once, since the handler may need it.
            if (!manager().lock().try_enter()) return false;
            manager().lock().leave();
            return true;
        },
        30000));
    // The page then arrives whole.
    const std::size_t length_at = page_head.find("Content-Length: ");
    ASSERT_NE(length_at, std::string::npos);
    // 16 is the length of "Content-Length: "; stoul then stops at the line break after the digits.
    const std::size_t length = std::stoul(page_head.substr(length_at + 16));
    // The name has 8,388,608 bytes and stands at least four times on the page: in the list, the
    // heading, the hidden field and the name field. That makes more than 33,554,432 bytes.
    EXPECT_GT(length, 4u * (8 << 20));
    EXPECT_EQ(harness.read_bytes(length).size(), length);
}

}  // namespace
}  // namespace kelp
