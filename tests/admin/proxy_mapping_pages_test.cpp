// The proxy mapping editor and its form targets: the list column and the selected mapping
// as form and raw text, names and values escaped; over a loopback connection the commands
// of the update target with their redirects, the mappings file they leave, the forwarding
// switch, and posts that the guard or the access test refuses, which change nothing.
#include "admin/proxy_mapping_pages.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "admin/dispatcher.h"
#include "admin/form_guard.h"
#include "engine/access/user_access_control.h"
#include "engine/upstream/proxy_manager.h"
#include "foundation/text/strings.h"
#include "foundation/url/percent_coding.h"
#include "support/handler_harness.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

// Tests the mapping editor in two ways, with this substring search as the common check.
// MappingEditorBody calls proxies_page_body() directly on a ProxyManager of its own, so view and
// selection are plain arguments. MappingPagesTest sends requests to the administration pages,
// which work on the process's ProxyManager, and then compares the redirect, the names in the list,
// the forwarding switch and the mappings file. Its posts are saved at once, so file() shows the
// result of an edit without any further call.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The page body of a manager of its own, loaded from a mappings file.
class MappingEditorBody : public ::testing::Test {
protected:
    // May be called repeatedly within a test; each call overwrites the file and replaces the
    // mappings loaded before.
    void load(const std::string& text) {
        test::write_file(path, text);
        manager.load(path);
    }

    test::ScratchDirectory scratch;
    // Initialised from scratch, so it has to be declared after it.
    const std::string path = scratch.file("proxies.cfg");
    TimerService timer{TimerService::steady_clock_ms, false};
    // Takes a pointer to the timer service, which is declared before it and therefore outlives it.
    ProxyManager manager{&timer};
};

TEST_F(MappingEditorBody, NothingSelectedShowsTheListColumnAndAnEmptyForm) {
    // No file has been loaded yet, so this is the page of an empty list, and -1 stands for no
    // selection.
    const std::string body = proxies_page_body(manager, -1, false);
    EXPECT_TRUE(has(body, "<h3>Proxy Mapping Editor</h3>"));
    EXPECT_TRUE(has(body, "<td valign=top width=250>"));
    EXPECT_TRUE(has(body, "<form action=\"/add-proxy-mapping\" method=\"post\">" + form_token_field() +
                              "<input type=\"submit\" value=\"Add Mapping\"></form>"));
    EXPECT_TRUE(has(body, "<form action=\"/update-proxy-mapping\" method=\"post\">\r\n</form>"));
    EXPECT_FALSE(has(body, "<a href"));

    load("name = Only\r\ninclude = *\r\ndirect = true\r\n\r\n");
    // The list holds position 0 alone. A position on either side of it is no error: the page
    // leaves the update form empty, just as without a selection.
    for (long outside : {-1L, 1L, 7L}) {
        SCOPED_TRACE(outside);
        EXPECT_TRUE(has(proxies_page_body(manager, outside, false),
                        "<form action=\"/update-proxy-mapping\" method=\"post\">\r\n</form>"));
    }
}

TEST_F(MappingEditorBody, TheFormViewShowsTheSelectedMappingEscaped) {
    // The second mapping is the one under test: its name has all four characters that need
    // escaping here, and it has a host pattern, an exclude entry, two proxies and the direct flag
    // off.
    load("name = Plain\r\ninclude = *\r\ndirect = true\r\n\r\n"
         "name = <b>x\"&\r\ninclude = *.example.test\r\nexclude = @News\r\nproxy = cache.example:3128\r\n"
         "proxy = 10.0.0.2:81\r\ndirect = false\r\n\r\n");
    const std::string body = proxies_page_body(manager, 1, false);
    const std::string escaped = "&lt;b&gt;x&quot;&amp;";
    EXPECT_FALSE(has(body, "<b>x"));
    EXPECT_TRUE(has(body, "<a href=\"/proxies?no=0\"><font color=black>Plain</font></a>&nbsp;<br>\r\n"));
    EXPECT_TRUE(has(body, "<a href=\"/proxies?no=1\"><b><font color=red>" + escaped + "</font></b></a>&nbsp;<br>"));
    // The name is sent along with the position, so the update target can tell whether the list
    // still has that mapping there.
    EXPECT_TRUE(has(body, "<input name=\"name\" type=\"hidden\" value=\"" + escaped + "\">\r\n"
                          "<input name=\"mapping_no\" type=\"hidden\" value=\"1\">\r\n"
                          "<input name=\"raw_view\" type=\"hidden\" value=\"0\">"));
    EXPECT_TRUE(has(body, form_token_field()));
    EXPECT_TRUE(has(body, "<td width=300><b>" + escaped + "</b></td>"));
    // The single arrows have a blank on both sides in their button text, and a browser sends the
    // text as it stands, so the update target receives " < " and not "<".
    EXPECT_TRUE(has(body, "value=\"&lt;&lt;\"><input name=\"cmd\" type=\"submit\" value=\" &lt; \">"
                          "<input name=\"cmd\" type=\"submit\" value=\" &gt; \">"
                          "<input name=\"cmd\" type=\"submit\" value=\"&gt;&gt;\">"));
    // The settings: name field, hosts, proxies and the box of the direct flag.
    EXPECT_TRUE(has(body, "name=\"new_name\""));
    EXPECT_TRUE(has(body, "value=\"" + escaped + "\" size=40>"));
    EXPECT_TRUE(has(body, "Hosts include:"));
    EXPECT_TRUE(has(body, "*.example.test\r\n</textarea>"));
    EXPECT_TRUE(has(body, "Hosts exclude:"));
    EXPECT_TRUE(has(body, "@News\r\n</textarea>"));
    EXPECT_TRUE(has(body, "Forward to one of these proxies:"));
    // One proxy on each line in the order of the file, each line with its own break, including the
    // last.
    EXPECT_TRUE(has(body, "cache.example:3128\r\n10.0.0.2:81\r\n</textarea>"));
    // The label follows the bracket directly, so there is no "checked" in between: this mapping
    // has the direct flag off.
    EXPECT_TRUE(has(body, "type=\"checkbox\" value=\"true\"><label"));
    EXPECT_TRUE(has(body, "Direct connect if no proxies available</label>"));
    EXPECT_TRUE(has(body, "<a name=\"submit\">"));
    for (const char* button : {"Apply", "Clone", "Delete", "Raw", "Help"})
        EXPECT_TRUE(has(body, std::string("type=\"submit\" value=\"") + button + "\">")) << button;
    // "Form" is the button of the raw view; the form view offers "Raw" in its place.
    EXPECT_FALSE(has(body, "value=\"Form\""));

    // The direct flag ticks its box.
    EXPECT_TRUE(has(proxies_page_body(manager, 0, false), "type=\"checkbox\" value=\"true\" checked>"));
}

TEST_F(MappingEditorBody, TheRawViewHoldsTheRecordAsTheFileWritesIt) {
    // The record is written loosely on purpose, to show what loading makes of it: the host loses
    // its path, the proxy becomes lower case and gets port 8080, and "yes" becomes "true".
    load("name = <b>x\r\ninclude = a.example/path\r\nproxy = Cache.Example\r\ndirect = yes\r\n\r\n");
    const std::string body = proxies_page_body(manager, 0, true);
    EXPECT_TRUE(has(body, "<a href=\"/proxies?no=0&amp;raw=1\">"));
    EXPECT_TRUE(has(body, "<input name=\"raw_view\" type=\"hidden\" value=\"1\">"));
    // The line break after the start tag is dropped by the browser, so the text the user sees
    // begins with the name line. The content is escaped, or the markup in a name would be part of
    // the page.
    EXPECT_TRUE(has(body, "<textarea name=\"raw_text\" rows=20 cols=52>\r\nname = &lt;b&gt;x\r\ninclude = a.example\r\nproxy = cache.example:8080\r\n"
                          "direct = true\r\n\r\n</textarea>"))
        << body;
    EXPECT_TRUE(has(body, "value=\"Form\">&nbsp;&nbsp; \r\n"));
    // The settings fields are left out in the raw view, so a post from it carries the record as
    // text.
    EXPECT_FALSE(has(body, "name=\"new_name\""));
}

TEST_F(MappingEditorBody, TheListColumnFitsTheLongestNameWithin250To400Pixels) {
    struct Case {
        std::size_t name_length;
        int width;
    };
    // The widths fit 8 pixels a character plus 30, held between 250 and 400: 28 characters give
    // 254 and 46 give 398, while 27 would give 246 and is raised to 250, and 47 would give 406 and
    // is cut to 400. In the first case the longest name is "short" with 5 characters.
    for (const Case& c : {Case{3, 250}, Case{27, 250}, Case{28, 254}, Case{46, 398}, Case{47, 400}, Case{300, 400}}) {
        load("name = short\r\ninclude = *\r\n\r\nname = " + std::string(c.name_length, 'n') + "\r\ninclude = *\r\n\r\n");
        EXPECT_EQ(mapping_list_width(manager), c.width) << c.name_length;
    }
}

// The pages of the process's manager over a loopback connection.
class MappingPagesTest : public ::testing::Test {
protected:
    MappingPagesTest() {
        harness.objects.access_control = std::make_unique<UserAccessControl>(harness.objects, users, logins);
        harness.objects.admin_dispatcher = std::make_unique<AdminPages>(users, logins);
        // The file does not exist yet. Loading the path still matters, because the manager saves
        // later edits there: the test of Add Mapping finds its new records in this file without
        // loading one first.
        manager().load(path);
    }
    // The process's manager outlives the fixture, so it is taken off this path before the scratch
    // directory is destroyed.
    ~MappingPagesTest() override { manager().load(""); }

    static ProxyManager& manager() { return ProxyManager::instance(); }

    // Writes the mappings file and loads it.
    void load(const std::string& text) {
        test::write_file(path, text);
        manager().load(path);
    }
    std::string file() const { return test::read_file(path); }
    // The names in list order, which is the order that positions in links and posts refer to.
    std::vector<std::string> names() {
        std::vector<std::string> all;
        for (const ProxyMapping& mapping : manager().mappings()) all.push_back(mapping.name());
        return all;
    }

    // The request line and the Host header without the blank line, so that callers can add headers
    // and must end the head themselves.
    std::string head(const std::string& line) const {
        return line + " HTTP/1.1\r\nHost: " + harness.objects.redirect_to_self + "\r\n";
    }
    // A form post of url-encoded fields, with the token unless told otherwise.
    void post(const std::string& path, const std::string& fields, const std::string& headers = "",
              bool with_token = true) {
        // With empty fields the body starts with an ampersand, as in the posts of Add Mapping, and
        // the form is still accepted.
        const std::string form = fields + (with_token ? "&token=" + form_token() : "");
        // The length is taken after the token has been added. Extra headers have to end with a
        // line break of their own.
        ASSERT_TRUE(harness.send(head("POST " + path) + "Content-Type: application/x-www-form-urlencoded\r\n" +
                                 "Content-Length: " + std::to_string(form.size()) + "\r\n" + headers + "\r\n" +
                                 form));
        ASSERT_TRUE(harness.read_response(response, body));
    }
    // An update of the mapping at position n with its name, the command and more fields.
    void update(long n, const std::string& name, const std::string& command, const std::string& fields = "") {
        // Name and command are encoded because they can contain markup, blanks or arrows: " < "
        // must arrive with its blanks. The view is fixed to the form view, so raw posts call
        // post() directly.
        post("/update-proxy-mapping", "name=" + form_encode(name) + "&mapping_no=" + std::to_string(n) +
                                          "&raw_view=0&cmd=" + form_encode(command) + fields);
    }
    void get(const std::string& path) {
        ASSERT_TRUE(harness.send(head("GET " + path) + "\r\n"));
        ASSERT_TRUE(harness.read_response(response, body));
    }
    std::string location() const { return response.header("Location"); }
    // The switch is an atomic value that the connection's handler changes, so it is read with
    // load(). Reading it after the response has arrived gives the result of that request.
    bool forwarding() const { return harness.objects.values.forwarding.load(); }

    AdminUsers users;
    LoginCache logins;
    test::ScratchDirectory scratch;
    const std::string path = scratch.file("proxies.cfg");
    // Declared after users and logins, so the dispatcher and the access control it owns are
    // destroyed before the objects they were constructed with.
    test::HandlerHarness harness;
    HttpResponse response;
    std::string body;
};

// Written exactly as the manager saves records, so a test can compare the whole file with this
// text to show that nothing has changed.
constexpr const char* kThree =
    "name = A\r\ninclude = a.example\r\ndirect = true\r\n\r\n"
    "name = B\r\ninclude = b.example\r\ndirect = true\r\n\r\n"
    "name = C\r\ninclude = c.example\r\ndirect = true\r\n\r\n";

TEST_F(MappingPagesTest, AddMappingTwiceNamesThemApartTurnsForwardingOnAndSelectsTheNewOne) {
    ASSERT_TRUE(harness.start());
    get("/proxies?no=*");
    EXPECT_EQ(response.status(), 200);
    EXPECT_TRUE(has(body, "<font color=\"red\">forwarding</font>"));
    // With an empty list "*" selects nothing, so there is no selected mapping and no hidden
    // position.
    EXPECT_FALSE(has(body, "name=\"mapping_no\""));

    // Switched off first, so that the switch found on afterwards is the work of the post.
    harness.objects.values.forwarding = false;
    post("/add-proxy-mapping", "");
    EXPECT_EQ(response.status(), 302);
    EXPECT_EQ(location(), "/proxies?no=*");
    EXPECT_TRUE(forwarding());
    post("/add-proxy-mapping", "");
    // The second mapping would get the same name, so it gets a number behind it; the count starts
    // at 2.
    EXPECT_EQ(names(), (std::vector<std::string>{"New Proxy Mapping", "New Proxy Mapping 2"}));
    // A new mapping matches every host and connects directly, and it is in the file as soon as the
    // post has been answered.
    EXPECT_EQ(file(), "name = New Proxy Mapping\r\ninclude = *\r\ndirect = true\r\n\r\n"
                      "name = New Proxy Mapping 2\r\ninclude = *\r\ndirect = true\r\n\r\n");

    get("/proxies?no=*");
    EXPECT_TRUE(has(body, "<b><font color=red>New Proxy Mapping 2</font></b>"));
    EXPECT_TRUE(has(body, "<input name=\"mapping_no\" type=\"hidden\" value=\"1\">"));
    get("/proxies?no=0&raw=1");
    EXPECT_TRUE(has(body, "cols=52>\r\nname = New Proxy Mapping\r\ninclude = *\r\n"));
}

TEST_F(MappingPagesTest, ApplyTakesTheFormAndRenamesTheMapping) {
    load(kThree);
    ASSERT_TRUE(harness.start());
    // The box of the direct flag left clear: the browser sends no "direct".
    update(1, "B", " Apply ",
           "&new_name=" + form_encode("<b>x") + "&include_list=" + form_encode("*.example.test\r\nb.example/x\r\n") +
               "&exclude_list=" + form_encode("@News") + "&proxy_list=" + form_encode("Proxy.Example:3128\r\n\r\n"));
    EXPECT_EQ(response.status(), 302);
    EXPECT_EQ(location(), "/proxies?no=1&raw=0#submit");
    // The renamed mapping keeps its position between A and C, and its name is stored as typed;
    // escaping is left to the page.
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "<b>x", "C"}));
    // The lists are normalised when they are taken over: "b.example/x" loses its path, the proxy
    // is put in lower case, and the empty line at the end of the proxy list adds no entry. The
    // missing "direct" field turns the flag off.
    EXPECT_TRUE(has(file(), "name = <b>x\r\ninclude = *.example.test\r\ninclude = b.example\r\nexclude = @News\r\n"
                            "proxy = proxy.example:3128\r\ndirect = false\r\n\r\nname = C"))
        << file();
    std::vector<HostPort> proxies;
    // Starts as true, so the false expected below must have been set by select().
    bool direct = true;
    EXPECT_TRUE(manager().select(Url("http://a.example.test/"), proxies, direct));
    // Has to stop the test on a wrong count, since the next line reads the first element.
    ASSERT_EQ(proxies.size(), 1u);
    EXPECT_EQ(proxies[0].to_string(), "proxy.example:3128");
    EXPECT_FALSE(direct);

    // A name another mapping has gets a number; the button "Save" applies as well.
    update(1, "<b>x", "save", "&new_name=C&include_list=*&direct=true");
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "C 2", "C"}));
    EXPECT_TRUE(manager().mappings()[1].direct());
    get("/proxies?no=1");
    EXPECT_TRUE(has(body, "<b><font color=red>C 2</font></b>"));
}

TEST_F(MappingPagesTest, TheRawViewTakesTheRecordsLinesAndTheViewButtonsSwitch) {
    load(kThree);
    ASSERT_TRUE(harness.start());
    // In the raw view the record's lines in raw_text replace the settings, including the name. The
    // proxy is given without a port and is saved with 8080.
    post("/update-proxy-mapping",
         "name=A&mapping_no=0&raw_view=1&cmd=Apply&raw_text=" +
             form_encode("name = Renamed\r\ninclude = r.example\r\nproxy = 10.0.0.9\r\ndirect = true\r\n"));
    EXPECT_EQ(location(), "/proxies?no=0&raw=1#submit");
    EXPECT_TRUE(file().starts_with("name = Renamed\r\ninclude = r.example\r\nproxy = 10.0.0.9:8080\r\n"
                                   "direct = true\r\n\r\nname = B"))
        << file();

    struct Case {
        std::string raw_view, command, location;
    };
    // "Raw" and "Form" redirect to the other view, while the two commands that are not known keep
    // the view they came from and lack the #submit anchor. "Delete these" shows that a command has
    // to match as a whole and not just at its start.
    for (const Case& c : {Case{"0", "Raw", "/proxies?no=2&raw=1#submit"}, Case{"1", "Form", "/proxies?no=2&raw=0#submit"},
                          Case{"1", "Help", "/doc/proxy-mapping-editor.html"},
                          Case{"1", "Delete these", "/proxies?no=2&raw=1"}, Case{"0", "", "/proxies?no=2&raw=0"}}) {
        SCOPED_TRACE(c.command);
        // The settings sent are those that C already has, so taking over the form leaves the
        // mapping as it was.
        post("/update-proxy-mapping", "name=C&mapping_no=2&raw_view=" + c.raw_view + "&cmd=" + form_encode(c.command) +
                                          "&include_list=c.example&direct=true");
        EXPECT_EQ(location(), c.location);
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"Renamed", "B", "C"})) << "no command above deletes";
}

TEST_F(MappingPagesTest, MovesStopAtTheEndsOfTheList) {
    load(kThree);
    ASSERT_TRUE(harness.start());
    struct Case {
        long n;
        std::string name, command, location;
        std::vector<std::string> names;
    };
    // The cases build on each other, each starting from the list the one before left. Moving A up
    // at the front or C down at the end changes nothing; then A goes to the middle and back, to
    // the end and back. The last case names a mapping that is not at position 1, so nothing moves.
    const std::vector<Case> cases = {
        {0, "A", " < ", "/proxies?no=0&raw=0", {"A", "B", "C"}},
        {2, "C", " > ", "/proxies?no=2&raw=0", {"A", "B", "C"}},
        {0, "A", " > ", "/proxies?no=1&raw=0", {"B", "A", "C"}},
        {1, "A", "<", "/proxies?no=0&raw=0", {"A", "B", "C"}},
        {0, "A", ">>", "/proxies?no=*&raw=0", {"B", "C", "A"}},
        {2, "A", "<<", "/proxies?no=0&raw=0", {"A", "B", "C"}},
        {1, "Nobody", ">>", "/proxies?no=1&raw=0", {"A", "B", "C"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + c.command);
        // The form as the page showed it: the mapping's own settings.
        update(c.n, c.name, c.command, "&include_list=" + to_lower(c.name) + ".example&direct=true");
        EXPECT_EQ(response.status(), 302);
        EXPECT_EQ(location(), c.location);
        EXPECT_EQ(names(), c.names);
    }
    // Equal to the starting text byte for byte. The last case posted "nobody.example" as host for
    // position 1, so this also proves that a post with the wrong name does not change the settings
    // of the mapping there.
    EXPECT_EQ(file(), kThree) << "the moves and the applies leave the records as they were";
}

TEST_F(MappingPagesTest, CloneAndDeleteKeepTheForwardingSwitchInStep) {
    load("name = Only\r\ninclude = o.example\r\nproxy = cache.example:3128\r\ndirect = false\r\n\r\n");
    ASSERT_TRUE(harness.start());
    // %3A is the encoded colon. The fields repeat the mapping's own settings, because the form is
    // taken over along with the command.
    const std::string fields = "&include_list=o.example&proxy_list=cache.example%3A3128";
    update(0, "Only", "Clone", fields);
    // The copy is appended at the end, so "*" selects it.
    EXPECT_EQ(location(), "/proxies?no=*&raw=0");
    EXPECT_EQ(names(), (std::vector<std::string>{"Only", "Only 2"}));
    EXPECT_TRUE(has(file(), "name = Only 2\r\ninclude = o.example\r\nproxy = cache.example:3128\r\ndirect = false\r\n"));

    // Deleting the last of the list selects the one before it.
    update(1, "Only 2", "Delete", fields);
    EXPECT_EQ(location(), "/proxies?no=0&raw=0");
    EXPECT_EQ(names(), (std::vector<std::string>{"Only"}));
    // One mapping is still left, so the switch stays on; the next Delete empties the list and
    // turns it off.
    EXPECT_TRUE(forwarding());
    // The blanks around the command and its case do not matter.
    update(0, "Only", " delete ", fields);
    EXPECT_EQ(location(), "/proxies?no=0&raw=0");
    EXPECT_TRUE(names().empty());
    EXPECT_FALSE(forwarding()) << "no mapping is left";
    EXPECT_EQ(file(), "");
    get("/proxies?no=0");
    EXPECT_FALSE(has(body, "name=\"mapping_no\""));

    // A clone that leaves two mappings leaves the switch alone; one of a name that no
    // mapping has appends nothing.
    load("name = Only\r\ninclude = *\r\n\r\n");
    update(0, "Only", "clone", "&include_list=*");
    EXPECT_EQ(names().size(), 2u);
    // The last Delete above turned the switch off. Clone does not turn it on again, unlike Add
    // Mapping on an empty list.
    EXPECT_FALSE(forwarding());
    update(0, "Nobody", "Clone", "&include_list=*");
    EXPECT_EQ(names().size(), 2u);
}

TEST_F(MappingPagesTest, RefusedPostsAndRefusedAdministratorsChangeNothing) {
    load(kThree);
    struct Case {
        std::string path, headers;
        bool token;
    };
    // The command would delete mapping A and the host list would change it, so a post that got
    // past the guard would show up in the file or in the names.
    const std::string fields = "name=A&mapping_no=0&raw_view=0&cmd=Delete&include_list=evil.example";
    for (const Case& c : {Case{"/update-proxy-mapping", "", false}, Case{"/add-proxy-mapping", "", false},
                          Case{"/update-proxy-mapping", "Origin: http://evil.example\r\n", true},
                          Case{"/add-proxy-mapping", "Referer: http://evil.example/page\r\n", true},
                          Case{"/update-proxy-mapping", "Origin: null\r\n", true}}) {
        SCOPED_TRACE(c.path + " " + c.headers);
        // A harness for each case, since a refused post ends the connection.
        test::HandlerHarness one;
        one.objects.admin_dispatcher = std::make_unique<AdminPages>(users, logins);
        // Off before the post, so that an Add Mapping that got through would be noticed by the
        // switch as well.
        one.objects.values.forwarding = false;
        ASSERT_TRUE(one.start());
        const std::string form = fields + (c.token ? "&token=" + form_token() : "");
        ASSERT_TRUE(one.send("POST " + c.path + " HTTP/1.1\r\nHost: " + one.objects.redirect_to_self +
                             "\r\nContent-Length: " + std::to_string(form.size()) + "\r\n" + c.headers + "\r\n" + form));
        ASSERT_TRUE(one.read_response(response, body));
        EXPECT_EQ(response.status(), 403);
        EXPECT_FALSE(one.objects.values.forwarding.load());
    }
    // A GET of a form target is no post either.
    ASSERT_TRUE(harness.start());
    get("/add-proxy-mapping");
    EXPECT_EQ(response.status(), 403);
    EXPECT_EQ(file(), kThree);
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B", "C"}));

    // A client that is no administrator sees neither the editor nor its targets.
    for (const char* path : {"/proxies", "/add-proxy-mapping", "/update-proxy-mapping"}) {
        SCOPED_TRACE(path);
        test::HandlerHarness one;
        one.objects.access_control = std::make_unique<UserAccessControl>(one.objects, users, logins);
        one.objects.admin_dispatcher = std::make_unique<AdminPages>(users, logins);
        // The list names an address that the loopback client does not have, so the access test
        // refuses it.
        one.objects.admin_list.add_list(true, "10.9.9.9");
        ASSERT_TRUE(one.start());
        // The token is valid, so the two form targets are refused because of the client's address
        // and not by the guard.
        const std::string form = fields + "&token=" + form_token();
        // The path is a plain character pointer, so one side is made a std::string to compare the
        // text and not the addresses.
        ASSERT_TRUE(one.send(std::string(path == std::string("/proxies") ? "GET " : "POST ") + path +
                             " HTTP/1.1\r\nHost: " + one.objects.redirect_to_self + "\r\nContent-Length: " +
                             std::to_string(form.size()) + "\r\n\r\n" + form));
        ASSERT_TRUE(one.read_response(response, body));
        EXPECT_EQ(response.status(), 403);
        EXPECT_FALSE(has(body, "Proxy Mapping Editor"));
    }
    // Checked again after the second loop, because its two posts carried the Delete command as
    // well.
    EXPECT_EQ(file(), kThree);
}

}  // namespace
}  // namespace kelp
