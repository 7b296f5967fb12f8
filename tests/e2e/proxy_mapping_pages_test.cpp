// The proxy mapping editor in headless Chromium through the built proxy: the browser
// clicks the editor's own buttons (Add Mapping twice, Apply with a new name, hosts and an
// upstream proxy, the move to the top), the pages show the names as text, and requests
// then take the route the mappings give: through the upstream proxy in absolute form, or
// directly. A page of another site that posts to the editor changes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "foundation/html/html_escape.h"
#include "foundation/url/percent_coding.h"
#include "support/chromium_client.h"
#include "support/http_origin.h"
#include "support/proxy_test.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

using test::HttpOrigin;
using test::OriginReply;
using test::OriginRequest;

// A page of the proxy's own site that clicks a button of one of the editor's forms, as a
// user would: it fetches the page that holds the form, fills the fields that its query
// names ("field.NAME" sets a value, "check.NAME" ticks a box or clears it) and clicks the
// button whose value is "button". The script runs while the page is parsed and the form's
// answer goes to a frame, so the page's load event, at which Chromium writes the DOM,
// waits until the post has been answered.
constexpr const char* kClickPage = R"(<!DOCTYPE html>
<html><body><p id="state">loading</p>
<iframe name="answer"></iframe>
<script>
const query = new URLSearchParams(location.search);
const editor = new XMLHttpRequest();
editor.open('GET', query.get('page'), false);
editor.send();
const page = new DOMParser().parseFromString(editor.responseText, 'text/html');
const form = document.adoptNode(page.querySelector('form[action="' + query.get('form') + '"]'));
form.target = 'answer';
document.body.appendChild(form);
for (const [key, value] of query) {
  if (key.startsWith('field.')) form.elements[key.slice(6)].value = value;
  if (key.startsWith('check.')) form.elements[key.slice(6)].checked = value === '1';
}
const button = [...form.querySelectorAll('input[type=submit]')]
    .find(b => b.value.trim() === query.get('button'));
button.click();
document.getElementById('state').textContent = 'clicked ' + button.value.trim();
</script></body></html>
)";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

OriginReply html_reply(std::string body, int status = 200) {
    OriginReply reply;
    reply.status = status;
    reply.reason = status == 200 ? "OK" : "Bad Request";
    reply.body = std::move(body);
    reply.headers = {{"Content-Type", "text/html"}};
    return reply;
}

class MappingPagesInBrowser : public test::ProxyTest {
protected:
    void SetUp() override {
        KELP_SKIP_WITHOUT_CHROMIUM();
        start_proxy();
        std::filesystem::copy(KELP_SOURCE_DIR "/httproot", proxy().http_root(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        test::write_file(proxy().http_root() + "/click.html", kClickPage);
    }

    // The DOM of a page as the browser built it.
    std::string dom_of(const std::string& url) {
        const test::ProgramResult got =
            test::run_chromium(proxy().address(), scratch.file("profile"), {"--dump-dom", url});
        EXPECT_EQ(got.exit_code, 0) << got.err;
        return got.out;
    }

    // Clicks the button of the form posting to form_action on the editor page at page_path.
    void click(const std::string& page_path, const std::string& form_action, const std::string& button,
               const std::vector<std::pair<std::string, std::string>>& settings = {}) {
        std::string query = "?page=" + form_encode(page_path) + "&form=" + form_encode(form_action) +
                            "&button=" + form_encode(button);
        for (const auto& [key, value] : settings) query += "&" + form_encode(key) + "=" + form_encode(value);
        const std::string dom = dom_of(proxy().url("/click.html" + query));
        ASSERT_TRUE(has(dom, "<p id=\"state\">clicked " + html_escape(button) + "</p>")) << dom;
    }

    std::string mappings_file() { return test::read_file(proxy().folder() + "/proxies.cfg"); }

    test::ScratchDirectory scratch;
};

TEST_F(MappingPagesInBrowser, AddedAndEditedMappingsRouteTheRequests) {
    // An upstream proxy of its own: it answers the requests that come in absolute form.
    HttpOrigin upstream([](const OriginRequest& request) {
        if (!request.target.starts_with("http://")) return html_reply("<p>not a proxy request</p>", 400);
        return html_reply("<p id=\"reached\">reached as " + request.target + "</p>");
    });
    ASSERT_GT(upstream.port(), 0);

    std::string dom = dom_of(proxy().url("/proxies?no=*"));
    ASSERT_TRUE(has(dom, "<h3>Proxy Mapping Editor</h3>")) << dom;
    EXPECT_TRUE(has(dom, "value=\"Add Mapping\""));
    EXPECT_FALSE(has(dom, "New Proxy Mapping"));

    click("/proxies", "/add-proxy-mapping", "Add Mapping");
    click("/proxies?no=*", "/add-proxy-mapping", "Add Mapping");
    dom = dom_of(proxy().url("/proxies?no=*"));
    EXPECT_TRUE(has(dom, "<font color=\"black\">New Proxy Mapping</font>")) << dom;
    EXPECT_TRUE(has(dom, "<b><font color=\"red\">New Proxy Mapping 2</font></b>")) << dom;
    EXPECT_EQ(mappings_file(), "name = New Proxy Mapping\r\ninclude = *\r\ndirect = true\r\n\r\n"
                               "name = New Proxy Mapping 2\r\ninclude = *\r\ndirect = true\r\n\r\n");

    // The second one takes *.example.test through the upstream proxy, under a name that
    // looks like markup, and moves to the top, before the one that covers every host.
    click("/proxies?no=1", "/update-proxy-mapping", "Apply",
          {{"field.new_name", "<b>x"},
           {"field.include_list", "*.example.test"},
           {"field.proxy_list", upstream.authority()},
           {"check.direct", "0"}});
    click("/proxies?no=1", "/update-proxy-mapping", "<<");
    EXPECT_EQ(mappings_file(), "name = <b>x\r\ninclude = *.example.test\r\nproxy = " + upstream.authority() +
                                   "\r\ndirect = false\r\n\r\n"
                                   "name = New Proxy Mapping\r\ninclude = *\r\ndirect = true\r\n\r\n");

    dom = dom_of(proxy().url("/proxies?no=0"));
    EXPECT_TRUE(has(dom, "<b><font color=\"red\">&lt;b&gt;x</font></b>")) << dom;
    EXPECT_TRUE(has(dom, "<td width=\"300\"><b>&lt;b&gt;x</b></td>")) << dom;
    EXPECT_FALSE(has(dom, "<b>x")) << "the name became markup";
    EXPECT_TRUE(has(dom, upstream.authority() + "\n</textarea>")) << dom;
    const std::string shot = scratch.file("editor.png");
    const test::ProgramResult drawn = test::run_chromium(
        proxy().address(), scratch.file("profile"),
        {"--screenshot=" + shot, "--window-size=1200,900", proxy().url("/proxies?no=0")});
    EXPECT_EQ(drawn.exit_code, 0) << drawn.err;
    EXPECT_TRUE(test::read_file(shot).starts_with("\x89PNG\r\n\x1a\n"));

    // A host of the first mapping goes through the upstream proxy, in absolute form ...
    dom = dom_of("http://a.example.test/page");
    EXPECT_TRUE(has(dom, "<p id=\"reached\">reached as http://a.example.test/page</p>")) << dom;
    bool absolute = false;
    for (const OriginRequest& request : upstream.requests())
        absolute = absolute || (request.target == "http://a.example.test/page" &&
                                request.header("Host") == "a.example.test");
    EXPECT_TRUE(absolute);
    // ... any other host by the second mapping, directly.
    const test::CurlResult direct = through_proxy({upstream.url("/direct")});
    EXPECT_EQ(direct.status(), 400);
    EXPECT_EQ(upstream.requests().back().target, "/direct");

    const test::CurlResult help = through_proxy({proxy().url("/doc/proxy-mapping-editor.html")});
    EXPECT_EQ(help.status(), 200);
    EXPECT_TRUE(has(help.body, "<h1>Proxy mappings</h1>"));
}

TEST_F(MappingPagesInBrowser, APageOfAnotherSiteCannotPostToTheEditor) {
    // Even with the right token, a post that another site's page sends is refused.
    const std::string editor = dom_of(proxy().url("/proxies"));
    const std::string marker = "name=\"token\" type=\"hidden\" value=\"";
    const std::size_t at = editor.find(marker);
    ASSERT_NE(at, std::string::npos) << editor;
    const std::string token = editor.substr(at + marker.size(), 64);
    const std::string other_page =
        "<!DOCTYPE html><html><body><iframe name=\"answer\"></iframe>"
        "<form id=\"f\" target=\"answer\" method=\"post\" action=\"" + proxy().url("/add-proxy-mapping") +
        "\"><input type=\"hidden\" name=\"token\" value=\"" + token + "\"></form>"
        "<script>document.getElementById('f').submit();</script></body></html>";
    HttpOrigin other_site([&](const OriginRequest&) { return html_reply(other_page); });
    ASSERT_GT(other_site.port(), 0);

    dom_of(other_site.url("/page.html"));
    EXPECT_TRUE(has(proxy().log(), "Refused form post from 127.0.0.1: sent from another site")) << proxy().log();
    EXPECT_EQ(mappings_file(), "");
    EXPECT_FALSE(has(dom_of(proxy().url("/proxies")), "New Proxy Mapping"));
}

}  // namespace
}  // namespace kelp
