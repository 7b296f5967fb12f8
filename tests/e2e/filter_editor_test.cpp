// The filter editor in headless Chromium through the built proxy. A page of the proxy's own
// HTTP root drives the editor as a user would: it loads each editor page, fills in the
// page's own form and submits it with the pressed button, as the browser's form submission
// would send it (the token read from the page, same-origin). Between the steps curl asks the
// proxy for the test host, screenshots show the list and a form, a cross-site form and a
// post without the token change nothing, and after a stop the filters file loads back to the
// same list.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/chromium_client.h"
#include "support/http_origin.h"
#include "support/proxy_test.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"
#include "support/wait_until.h"

namespace kelp {
namespace {

using test::HttpOrigin;
using test::OriginReply;
using test::OriginRequest;

// The driver. Each step writes one element of its own id with what the step's last page
// showed: the HTTP status, the path it ended at, the selected filter and the list.
constexpr const char* kDriver = R"(<!DOCTYPE html>
<html><head><title>Editor driver</title></head><body>
<script>
var query = new URLSearchParams(location.search);
function parse(x) {
  return {status: x.status, url: x.responseURL,
          doc: new DOMParser().parseFromString(x.responseText, 'text/html')};
}
function open(url) {
  var x = new XMLHttpRequest();
  x.open('GET', url, false);
  x.send();
  return parse(x);
}
// The page's form with that action, submitted as pressing the button with that value.
function submit(page, action, button, fill) {
  var form = page.doc.querySelector('form[action="' + action + '"]');
  if (fill) fill(form);
  var pressed = Array.from(form.querySelectorAll('input[type=submit]'))
      .find(function (b) { return b.value.trim() == button; });
  var x = new XMLHttpRequest();
  x.open('POST', form.getAttribute('action'), false);
  x.setRequestHeader('Content-Type', 'application/x-www-form-urlencoded');
  x.send(new URLSearchParams(new FormData(form, pressed)).toString());
  return parse(x);
}
function field(form, name) { return form.querySelector('[name="' + name + '"]'); }
function selected(page) {
  var block = page.doc.querySelector('td[bgcolor="#EEEEEE"] b');
  return block ? block.textContent : '';
}
function names(page) {
  return Array.from(page.doc.querySelectorAll('a[href^="/filters?no="]'))
      .map(function (a) { return a.textContent; }).join('|');
}
function note(id, page) {
  var p = document.createElement('p');
  p.id = id;
  var u = new URL(page.url);
  p.textContent = page.status + ' ' + u.pathname + u.search + ' [' + selected(page) + '] ' + names(page);
  document.body.appendChild(p);
  return page;
}
var step = query.get('step');
if (step == 'add') {
  var added = note('added', submit(open('/new-filter'), '/add-filter', 'Add', function (f) {
    f.querySelector('input[name=type][value="Blacklist"]').checked = true;
    field(f, 'name').value = 'Private pages';
  }));
  note('narrowed', submit(added, '/update-filter', 'Apply', function (f) {
    field(f, 'include_list').value = query.get('include') + '\n';
  }));
} else if (step == 'redirect') {
  var raw = note('raw', submit(open('/filters?no=0'), '/update-filter', 'Raw'));
  var applied = note('redirected', submit(raw, '/update-filter', 'Apply', function (f) {
    var area = field(f, 'raw_text');
    var lines = area.value.split('\n').filter(function (l) { return !/^action\s*=/.test(l.trim()); });
    lines.splice(lines.length - 2, 0, 'action = redirect:' + query.get('to'));
    area.value = lines.join('\n');
  }));
  var text = document.createElement('pre');
  text.id = 'raw-text';
  text.textContent = field(applied.doc.querySelector('form[action="/update-filter"]'), 'raw_text').value;
  document.body.appendChild(text);
} else if (step == 'reorder') {
  var copy = note('cloned', submit(open('/filters?no=0'), '/update-filter', 'Clone'));
  note('moved', submit(copy, '/update-filter', '<<'));
} else if (step == 'delete') {
  note('deleted', submit(open('/filters?no=1'), '/update-filter', 'Delete'));
}
</script>
</body></html>
)";

// A form of another site that posts itself to the editor at once.
std::string cross_site_form(const std::string& proxy) {
    return "<!DOCTYPE html><html><body><form id=\"f\" method=\"post\" action=\"http://" + proxy +
           "/update-filter\">\n<input name=\"name\" value=\"Private pages 2\"><input name=\"filter_no\" "
           "value=\"0\">\n<input name=\"raw_view\" value=\"0\"><input name=\"token\" value=\"guess\">\n"
           "<input type=\"submit\" name=\"cmd\" value=\"Delete\"></form>\n"
           "<script>document.getElementById('f').submit();</script></body></html>\n";
}

OriginReply page(std::string body) {
    return test::reply_with(std::move(body), OriginReply::Framing::length, {{"Content-Type", "text/html"}});
}

class FilterEditorInBrowser : public test::ProxyTest {
protected:
    void SetUp() override {
        KELP_SKIP_WITHOUT_CHROMIUM();
        start_proxy();
        install_http_root();
        output = std::filesystem::current_path() / "test-output" / "filter-editor";
        std::filesystem::create_directories(output);
    }

    void install_http_root() {
        std::filesystem::copy(
            KELP_SOURCE_DIR "/httproot", proxy().http_root(),
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
        test::write_file(proxy().http_root() + "/editor-driver.html", kDriver);
    }

    // The browser with the proxy; its output must be complete for the test to go on.
    std::string browse(const std::vector<std::string>& args) {
        const test::ProgramResult result =
            test::run_chromium(proxy().address(), scratch.file("profile"), args);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return result.out;
    }
    // One step of the driver; its DOM.
    std::string drive(const std::string& query) {
        return browse({"--dump-dom", proxy().url("/editor-driver.html?" + query)});
    }
    // The text of the driver's element of that id.
    static std::string noted(const std::string& dom, const std::string& id) {
        const std::string start = "<p id=\"" + id + "\">";
        const std::size_t at = dom.find(start);
        if (at == std::string::npos) return "(no " + id + ")";
        const std::size_t text = at + start.size();
        std::string shown = dom.substr(text, dom.find("</p>", text) - text);
        // The serializer writes '&' as "&amp;".
        for (std::size_t amp = shown.find("&amp;"); amp != std::string::npos;
             amp = shown.find("&amp;", amp + 1))
            shown.erase(amp + 1, 4);
        return shown;
    }
    // A picture of the page, and the page's DOM as the browser built it.
    std::string shoot(const std::string& path, const std::string& name) {
        const std::string shot = (output / (name + ".png")).string();
        std::filesystem::remove(shot);
        browse({"--screenshot=" + shot, "--window-size=1200,1000", proxy().url(path)});
        const test::ProgramResult info =
            test::run_program("/usr/bin/identify", {"-format", "%m %wx%h", shot});
        EXPECT_EQ(info.out, "PNG 1200x1000") << name << ": " << info.err;
        return browse({"--dump-dom", proxy().url(path)});
    }
    // curl through the proxy for the URL: its exit code and status.
    test::CurlResult fetch(const std::string& url) { return through_proxy({url}); }
    std::string filters_file() { return test::read_file(proxy().folder() + "/filters.cfg"); }

    test::ScratchDirectory scratch;
    std::filesystem::path output;
};

TEST_F(FilterEditorInBrowser, AddNarrowRedirectCloneMoveDeleteAndTheEditsStay) {
    HttpOrigin origin([](const OriginRequest& request) {
        if (request.target == "/moved.html") return page("<p>moved here</p>");
        return page("<p>page " + request.target + "</p>");
    });
    ASSERT_GT(origin.port(), 0);
    const std::string secret = origin.url("/private/secret.html");
    const std::string open_page = origin.url("/open.html");

    // Add a Blacklist, narrow it to the test host's private pages, apply.
    std::string dom = drive("step=add&include=127.0.0.1/private/");
    EXPECT_EQ(noted(dom, "added"), "200 /filters?no=* [Private pages: Blacklist] Private pages") << dom;
    EXPECT_EQ(noted(dom, "narrowed"), "200 /filters?no=0&raw=0 [Private pages: Blacklist] Private pages");
    // The next request for the host's private pages is blocked (the connection closed without
    // an answer); the others pass.
    const test::CurlResult blocked = fetch(secret);
    EXPECT_NE(blocked.exit_code, 0);
    EXPECT_EQ(blocked.status(), 0);
    EXPECT_EQ(fetch(open_page).status(), 200);

    const std::string form = shoot("/filters?no=0", "form");
    EXPECT_NE(form.find("<b>Private pages: <i>Blacklist</i></b>"), std::string::npos) << form;
    EXPECT_NE(form.find(">127.0.0.1/private/\n</textarea>"), std::string::npos) << form;
    EXPECT_NE(form.find("title=\"Switch to raw mode\""), std::string::npos);

    // The raw view: the action becomes a redirect.
    const std::string moved = origin.url("/moved.html");
    dom = drive("step=redirect&to=" + moved);
    EXPECT_EQ(noted(dom, "raw"), "200 /filters?no=0&raw=1 [Private pages: Blacklist] Private pages") << dom;
    EXPECT_EQ(noted(dom, "redirected"), "200 /filters?no=0&raw=1 [Private pages: Blacklist] Private pages");
    EXPECT_NE(dom.find("action = redirect:" + moved + "\n"), std::string::npos) << dom;
    const std::string raw = shoot("/filters?no=0&raw=1", "raw");
    EXPECT_NE(raw.find("name=\"raw_text\" rows=\"20\" cols=\"52\">name = Private pages\n"), std::string::npos)
        << raw;
    EXPECT_NE(raw.find("action = redirect:" + moved + "\n\n</textarea>"), std::string::npos) << raw;
    EXPECT_NE(raw.find("title=\"Switch to form mode\""), std::string::npos);
    const test::CurlResult redirected = fetch(secret);
    EXPECT_EQ(redirected.status(), 302) << redirected.errors;
    EXPECT_EQ(redirected.header("Location"), moved);

    // Clone, move the copy to the top, delete the original.
    dom = drive("step=reorder");
    EXPECT_EQ(noted(dom, "cloned"),
              "200 /filters?no=*&raw=0 [Private pages 2: Blacklist] Private pages|Private pages 2")
        << dom;
    EXPECT_EQ(noted(dom, "moved"),
              "200 /filters?no=0&raw=0 [Private pages 2: Blacklist] Private pages 2|Private pages");
    const std::string list = shoot("/filters?no=1", "list");
    EXPECT_NE(list.find("<h3>Filter Editor</h3>"), std::string::npos) << list;
    EXPECT_NE(list.find("alt=\"Enabled\">&nbsp;</td><td><a href=\"/filters?no=0\">Private pages 2</a>"),
              std::string::npos)
        << list;
    EXPECT_NE(
        list.find("alt=\"Enabled\">&nbsp;</td><td><a href=\"/filters?no=1\"><font color=\"red\"><b>Private "
                  "pages</b></font></a>"),
        std::string::npos);
    EXPECT_NE(list.find("<b>Legend</b>"), std::string::npos);
    dom = drive("step=delete");
    EXPECT_EQ(noted(dom, "deleted"), "200 /filters?no=0&raw=0 [Private pages 2: Blacklist] Private pages 2")
        << dom;
    // The copy carries the redirect.
    EXPECT_EQ(fetch(secret).header("Location"), moved);

    // The watcher writes the list; after a stop the file holds the edits and loads back.
    ASSERT_TRUE(
        test::wait_until([&] { return filters_file().find("Private pages 2") != std::string::npos; }, 10000));
    EXPECT_EQ(proxy().stop(), 0) << proxy().errors();
    const std::string saved = filters_file();
    EXPECT_TRUE(saved.starts_with("type = Blacklist\r\nname = Private pages 2\r\nenabled = true\r\n"))
        << saved;
    EXPECT_NE(saved.find("include = 127.0.0.1/private/\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("action = redirect:" + moved + "\r\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("name = Private pages\r\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("token"), std::string::npos) << saved;
    ASSERT_TRUE(proxy().restart());
    const test::CurlResult again = test::run_curl({"--noproxy", "*", proxy().url("/filters?no=0&raw=1")});
    EXPECT_NE(again.body.find("<b>Private pages 2: <i>Blacklist</i></b>"), std::string::npos) << again.body;
    EXPECT_EQ(fetch(secret).header("Location"), moved);
}

TEST_F(FilterEditorInBrowser, ACrossSiteFormAndAPostWithoutTheTokenChangeNothing) {
    // One filter to aim at, written by the editor itself.
    const std::string dom = drive("step=add&include=127.0.0.1/private/");
    ASSERT_EQ(noted(dom, "narrowed"), "200 /filters?no=0&raw=0 [Private pages: Blacklist] Private pages")
        << dom;
    // The watcher may write the added filter before the narrowed one: wait for the latter.
    ASSERT_TRUE(test::wait_until(
        [&] { return filters_file().find("include = 127.0.0.1/private/\r\n") != std::string::npos; }, 10000));
    const std::string before = filters_file();

    HttpOrigin other(test::always(page(cross_site_form(proxy().address()))));
    ASSERT_GT(other.port(), 0);
    const std::string landed = browse({"--dump-dom", other.url("/attack.html")});
    EXPECT_TRUE(test::wait_until(
        [&] {
            return proxy().log().find("Refused form post from 127.0.0.1: sent from another site") !=
                   std::string::npos;
        },
        10000))
        << landed;

    // The same post from curl, same-site but without the token.
    const test::CurlResult untokened =
        test::run_curl({"--noproxy", "*", "--data", "name=Private+pages&filter_no=0&raw_view=0&cmd=Delete",
                        proxy().url("/update-filter")});
    EXPECT_EQ(untokened.status(), 403);
    EXPECT_NE(proxy().log().find("Refused form post from 127.0.0.1: missing or wrong form token"),
              std::string::npos);

    const test::CurlResult editor = test::run_curl({"--noproxy", "*", proxy().url("/filters")});
    EXPECT_NE(editor.body.find("<b>Private pages: <i>Blacklist</i></b>"), std::string::npos) << editor.body;
    EXPECT_EQ(filters_file(), before);
}

}  // namespace
}  // namespace kelp
