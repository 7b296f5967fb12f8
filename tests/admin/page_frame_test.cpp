// The frame around the administration pages: its head, logo and version, the menu in its
// order with only the current item marked, and the body put in unchanged; the texts of
// the main, logout and unsupported-protocol pages with their escaping.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "admin/main_page.h"
#include "admin/page_frame.h"

namespace kelp {
namespace {

// Checks the builders of the administration pages as plain string functions, without a connection.
// Short texts are compared whole, byte for byte, so changed wording or line breaks in the builders
// need the same change here. The framed page is larger, so it is searched for fragments, and
// read_menu() takes its menu apart into labels and marked labels, using this tag to recognise the
// current item.
const char* const kRed = "<font color=\"red\">";

// The labels of the menu in the order the page shows them, and the one marked red.
struct Menu {
    std::vector<std::string> labels;
    // A list and not a single label, so that a page with no marked item or with several is told
    // apart from one with exactly one.
    std::vector<std::string> red;
};

// Cuts the page into items from "&bull;" to the end of the link. In each item the label follows
// the last "size=3>", which has 7 characters, and runs to the next tag. An item ending in
// size=3><font color="red">home</font></font> gives "home" once the red tag is taken off.
Menu read_menu(const std::string& page) {
    Menu menu;
    for (std::size_t at = page.find("&bull;"); at != std::string::npos; at = page.find("&bull;", at + 1)) {
        const std::size_t end = page.find("</a><br>\r\n", at);
        const std::string item = page.substr(at, end - at);
        const std::size_t label_start = item.rfind("size=3>") + 7;
        std::string label = item.substr(label_start);
        if (label.starts_with(kRed)) {
            label = label.substr(std::string(kRed).size());
            label = label.substr(0, label.find('<'));
            menu.red.push_back(label);
        } else {
            label = label.substr(0, label.find('<'));
        }
        // A marked label goes into both lists, so the order can be checked whichever item is
        // current.
        menu.labels.push_back(label);
    }
    return menu;
}

TEST(PageFrame, MenuItem) {
    // The arguments are the link, the label and the current page. The item is marked when link and
    // current page are equal, as in the second case, where both are empty and the link becomes
    // "/".
    EXPECT_EQ(admin_menu_item("filters", "filters", ""),
              "&bull;&nbsp;&nbsp;<a href=\"filters\"><font face=\"Arial\" size=3>filters</font></a><br>\r\n");
    EXPECT_EQ(admin_menu_item("", "home", ""),
              "&bull;&nbsp;&nbsp;<a href=\"/\"><font face=\"Arial\" size=3><font color=\"red\">home</font></font>"
              "</a><br>\r\n");
    EXPECT_EQ(admin_menu_item("x", "<b>&", "y"),
              "&bull;&nbsp;&nbsp;<a href=\"x\"><font face=\"Arial\" size=3>&lt;b&gt;&amp;</font></a><br>\r\n");
}

TEST(PageFrame, MenuOrderAndTheMarkedItem) {
    const std::vector<std::string> order = {"home",    "manual", "toggle", "filters",
                                            "whitelist", "forwarding", "reports", "search", "logout"};
    struct Case {
        const char* current;
        std::vector<std::string> red;
    };
    // The current page is given by its link and not by its label: "proxies" marks the item
    // labelled "forwarding". The page "new-filter" has no item in the menu, so nothing is marked.
    const Case cases[] = {
        {"", {"home"}},          {"proxies", {"forwarding"}}, {"filters", {"filters"}},
        {"toggle", {"toggle"}},  {"reports", {"reports"}},    {"whitelist", {"whitelist"}},
        {"new-filter", {}},
    };
    for (const Case& c : cases) {
        const Menu menu = read_menu(framed_page("", c.current));
        EXPECT_EQ(menu.labels, order) << c.current;
        EXPECT_EQ(menu.red, c.red) << c.current;
    }
}

TEST(PageFrame, DocumentAroundTheBody) {
    // The bare ampersand and the tags prove that the frame does not escape the body; whoever
    // builds a body has to escape outside text first.
    const std::string page = framed_page("<p>BODY & <i>more</i></p>", "");
    EXPECT_TRUE(page.starts_with("<html>")) << page;
    EXPECT_NE(page.find("<title>Kelp: Filtering HTTP Proxy</title>"), std::string::npos);
    EXPECT_NE(page.find("href=\"doc/style.css\""), std::string::npos);
    EXPECT_NE(page.find("</head>\r\n<body>\r\n"), std::string::npos);
    EXPECT_NE(page.find("<img src=\"kelp.jpg\" alt=\"Kelp: Filtering HTTP Proxy\">"), std::string::npos);
    EXPECT_NE(page.find("Version&nbsp;1.7.3"), std::string::npos);
    EXPECT_NE(page.find("cellpadding=20 style=\"{width:80%;border:outset 1px;background:#FFF8E0;font-weight:bold;}\""),
              std::string::npos);
    EXPECT_NE(page.find("cellpadding=13"), std::string::npos);
    // The body comes after the menu, unchanged, and the document ends after it.
    const std::size_t body = page.find("<p>BODY & <i>more</i></p>");
    // Stops here if the body is missing, because npos would count as "after the menu" in the next
    // check.
    ASSERT_NE(body, std::string::npos);
    EXPECT_GT(body, page.find("logout</font></a>"));
    EXPECT_TRUE(page.ends_with("</body>\r\n</html>\r\n"));
    // Gaps in the menu: after manual, after reports and after search.
    EXPECT_NE(page.find("manual</font></a><br>\r\n<br>\r\n&bull;"), std::string::npos);
    // The second line break directly before the next bullet is the gap; items without one follow
    // each other after a single break.
    EXPECT_NE(page.find("reports</font></a><br>\r\n<br>\r\n&bull;"), std::string::npos);
    EXPECT_NE(page.find("search</font></a><br>\r\n<br>\r\n&bull;"), std::string::npos);
}

TEST(MainPage, UserAndAddress) {
    // Without a user name the page says "Unknown User" and still shows the address.
    EXPECT_EQ(main_page_body("", "127.0.0.1"),
              "<h3>Main Page</h3>\r\nYou are logged in as &ldquo;<b>Unknown User</b>&rdquo; from <b>127.0.0.1</b>"
              ".<br>\r\nClick here to <a href=\"/logout\">logout</a>.<br><br>");
    EXPECT_EQ(main_page_body("bob", "10.0.0.1"),
              "<h3>Main Page</h3>\r\nYou are logged in as &ldquo;<b>bob</b>&rdquo; from <b>10.0.0.1</b>"
              ".<br>\r\nClick here to <a href=\"/logout\">logout</a>.<br><br>");
    // A user named like the address is shown once.
    EXPECT_EQ(main_page_body("10.0.0.1", "10.0.0.1").find(" from "), std::string::npos);
    // A name from outside is escaped.
    const std::string hostile = main_page_body("<script>alert(\"x\")</script>&", "10.0.0.1");
    EXPECT_EQ(hostile.find("<script>"), std::string::npos);
    // Quotes are escaped along with brackets and the ampersand, and each character once: the
    // ampersands of the new entities are not escaped again.
    EXPECT_NE(hostile.find("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&amp;"), std::string::npos);
}

TEST(MainPage, LogoutAndUnsupportedProtocol) {
    EXPECT_EQ(logout_page_text(),
              "<h3>Logging out</h3>\r\n<b>Please close <i>all</i> browser windows</b> (your browser caches "
              "authentication information).\r\nIt matters only if user authentication is required. For more "
              "details see <a href=\"doc/config.html#user\">documentation</a>.");
    // The caller passes the whole link to the manual, including the fragment, and the text puts it
    // into the href.
    EXPECT_EQ(scheme_not_supported_text("http://kelp:8080/doc/install.html#setup_blowser"),
              "<h3>Unsupported protocol</h3>\r\n<p>Only HTTP, HTTPS, and FTP protocols are currently supported."
              "<br>Please configure your browser to use Kelp only for supported protocols.<p>See "
              "<a href=\"http://kelp:8080/doc/install.html#setup_blowser\">the manual</a>.");
}

}  // namespace
}  // namespace kelp
