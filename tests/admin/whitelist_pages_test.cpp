// The whitelist editor and the switches page over a loopback connection: the forms as
// they are shown (escaped, with the token), Apply, Help and other commands, cleared boxes,
// and posts that the guard refuses, which change nothing.
#include "admin/whitelist_pages.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "admin/dispatcher.h"
#include "admin/form_guard.h"
#include "engine/access/user_access_control.h"
#include "filtering/scope/whitelist.h"
#include "foundation/url/percent_coding.h"
#include "support/admin_forms.h"
#include "support/handler_harness.h"

namespace kelp {
namespace {

// Sends real requests over a loopback connection and checks both the HTTP answer and the settings
// left behind. The fixture puts access control and the page dispatcher into the harness, built
// from one user list and login cache, and a harness has to be started before a request is sent.
// post() and get() overwrite the same response and body, so checks belong right after their
// request. The whitelist is reached through whitelist(), not the harness, so the constructor seeds
// it and the destructor empties it.
class SettingsPagesTest : public ::testing::Test {
protected:
    SettingsPagesTest() {
        harness.objects.access_control = std::make_unique<UserAccessControl>(harness.objects, users, logins);
        harness.objects.admin_dispatcher = std::make_unique<AdminPages>(users, logins);
        whitelist().set_include_text("old.example\r\n");
        whitelist().set_exclude_text("");
    }
    ~SettingsPagesTest() override {
        whitelist().set_include_text("");
        whitelist().set_exclude_text("");
    }

    // A form post of url-encoded fields, with the token unless told otherwise.
    void post(const std::string& path, const std::string& fields, const std::string& headers = "",
              bool with_token = true) {
        // A fatal assertion returns from this helper only; the calling test goes on, with whatever
        // response and body then hold.
        ASSERT_TRUE(test::send_form(harness, "POST", path, with_token ? test::with_form_token(fields) : fields,
                                    headers, response, body));
    }
    void get(const std::string& path) { ASSERT_TRUE(test::send_form(harness, "GET", path, "", "", response, body)); }

    // Declared before the harness, so they are destroyed after it and outlive the objects it owns
    // that were built from them.
    AdminUsers users;
    LoginCache logins;
    test::HandlerHarness harness;
    HttpResponse response;
    std::string body;
};

TEST_F(SettingsPagesTest, WhitelistEditorShowsTheItemsEscapedWithTheToken) {
    whitelist().set_include_text("a.example/<b>\r\n");
    ASSERT_TRUE(harness.start());
    get("/whitelist");
    EXPECT_EQ(response.status(), 200);
    EXPECT_NE(body.find("<h3>Whitelist Editor</h3>"), std::string::npos);
    EXPECT_NE(body.find("action=\"/update-whitelist\" method=\"post\""), std::string::npos);
    // Both checks are needed: the escaped form must be there and the raw one must not appear
    // anywhere else on the page.
    EXPECT_NE(body.find("a.example/&lt;b&gt;"), std::string::npos);
    EXPECT_EQ(body.find("a.example/<b>"), std::string::npos);
    EXPECT_NE(body.find(form_token()), std::string::npos);
    EXPECT_NE(body.find("<font color=\"red\">whitelist</font>"), std::string::npos);
}

TEST_F(SettingsPagesTest, ApplyReplacesBothSidesAndGoesToTheMainPage) {
    ASSERT_TRUE(harness.start());
    post("/update-whitelist", "include_list=" + form_encode("new.example\r\n@News\r\n") +
                                  "&exclude_list=new.example%2Fads&cmd=+Apply+");
    EXPECT_EQ(response.status(), 302);
    EXPECT_EQ(response.header("Location"), "/");
    // The text comes back in another order than posted: @News was sent second and is read first.
    EXPECT_EQ(whitelist().include_text(), "@News\r\nnew.example\r\n");
    // The %2F was decoded to a slash, and the entry got the line end that the post left out.
    EXPECT_EQ(whitelist().exclude_text(), "new.example/ads\r\n");
    EXPECT_TRUE(whitelist().is_modified());
    // Both areas emptied: nothing is exempt.
    post("/update-whitelist", "include_list=&exclude_list=&cmd=Apply");
    EXPECT_EQ(whitelist().include_text(), "");
    // The address was covered by the previous post, so this shows that matching follows the new
    // text too.
    EXPECT_FALSE(whitelist().matches(Url("http://new.example/"), ""));
}

TEST_F(SettingsPagesTest, HelpAndOtherCommandsChangeNothing) {
    ASSERT_TRUE(harness.start());
    // The list is sent along on purpose: if the command were ignored, x.example would replace the
    // seeded entry.
    post("/update-whitelist", "include_list=x.example&cmd=Help");
    EXPECT_EQ(response.header("Location"), "/doc/whitelist.html");
    post("/update-whitelist", "include_list=x.example&cmd=Cancel");
    EXPECT_EQ(response.header("Location"), "/");
    // No box is sent here, which with Apply would switch filtering off; the last check shows that
    // help does not apply the form.
    post("/toggle-update", "cmd=help");
    EXPECT_EQ(response.header("Location"), "/doc/toggle-form.html");
    EXPECT_EQ(whitelist().include_text(), "old.example\r\n");
    EXPECT_TRUE(harness.objects.values.filtering.load());
}

TEST_F(SettingsPagesTest, SwitchesFollowTheBoxesAClearedBoxIsOff) {
    ASSERT_TRUE(harness.start());
    get("/toggle");
    EXPECT_NE(body.find("<h3>Toggle</h3>"), std::string::npos);
    EXPECT_NE(body.find("action=\"toggle-update\""), std::string::npos);
    struct Case {
        std::string fields;
        bool filtering, forwarding;
    };
    // The cases share one harness, so each starts from the switches the previous one left. The
    // values true, yes, 1 and on switch on; no, or a missing field, switches off. The last row
    // therefore turns filtering off again after the third had turned it on.
    for (const Case& c : {Case{"cmd=Apply", false, false}, Case{"filtering=true&cmd=Apply", true, false},
                          Case{"filtering=yes&forwarding=1&cmd=Apply", true, true},
                          Case{"filtering=no&forwarding=on&cmd=Apply", false, true}}) {
        post("/toggle-update", c.fields);
        EXPECT_EQ(response.status(), 302) << c.fields;
        EXPECT_EQ(harness.objects.values.filtering.load(), c.filtering) << c.fields;
        EXPECT_EQ(harness.objects.values.forwarding.load(), c.forwarding) << c.fields;
    }
}

TEST_F(SettingsPagesTest, RefusedPostsChangeNothing) {
    struct Case {
        std::string path, headers;
        bool token;
        int status;
    };
    // One set of fields serves both targets: the list would change the whitelist, and
    // filtering=false would change the switches.
    const std::string fields = "include_list=evil.example&filtering=false&cmd=Apply";
    for (const Case& c : {Case{"/update-whitelist", "", false, 403},
                          Case{"/update-whitelist", "Origin: http://evil.example\r\n", true, 403},
                          Case{"/toggle-update", "Referer: http://evil.example/page\r\n", true, 403},
                          Case{"/toggle-update", "", false, 403}}) {
        SCOPED_TRACE(c.path + " " + c.headers);
        // A fresh harness for each case starts with filtering on, so an earlier case cannot hide a
        // change.
        test::HandlerHarness one;
        one.objects.admin_dispatcher = std::make_unique<AdminPages>(users, logins);
        ASSERT_TRUE(one.start());
        ASSERT_TRUE(test::send_form(one, "POST", c.path, c.token ? test::with_form_token(fields) : fields, c.headers,
                                    response, body));
        EXPECT_EQ(response.status(), c.status);
        EXPECT_TRUE(one.objects.values.filtering.load());
    }
    // A GET of a form target is no post either.
    ASSERT_TRUE(harness.start());
    get("/update-whitelist?include_list=evil.example&cmd=Apply");
    EXPECT_EQ(response.status(), 403);
    // The whitelist is shared by the harnesses, so this covers the four refused posts above as
    // well as the GET.
    EXPECT_EQ(whitelist().include_text(), "old.example\r\n");
}

TEST_F(SettingsPagesTest, AFormBodyOverTheLimitGets413) {
    ASSERT_TRUE(harness.start());
    // The value alone is ten bytes over the limit, whatever the field names and token add.
    post("/update-whitelist", "include_list=" + std::string(kFormBodyLimit + 10, 'a') + "&cmd=Apply");
    EXPECT_EQ(response.status(), 413);
    EXPECT_EQ(whitelist().include_text(), "old.example\r\n");
    EXPECT_TRUE(harness.finished_within(5000));
}

}  // namespace
}  // namespace kelp
