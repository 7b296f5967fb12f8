// The Form Filler through the built proxy: curl is shown a form, submits it by GET and by
// POST with the form's page as its Referer, and the next showing of the page has the values
// filled in, also after a restart (read back from the data folder's "formcache"), never a
// password. A page that the origin sends in pieces reaches the client piece by piece. And
// headless Chromium submits the form itself, then is shown it filled in.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/chromium_client.h"
#include "support/filters_file.h"
#include "support/http_origin.h"
#include "support/origin_peer.h"
#include "support/paused_transfer.h"
#include "support/proxy_test.h"
#include "support/scratch_directory.h"
#include "support/wait_until.h"

namespace kelp {
namespace {

using test::HttpOrigin;
using test::OriginReply;
using test::OriginRequest;

constexpr const char* kFormPage =
    "<!DOCTYPE html>\n<html><head><title>form</title></head><body>\n"
    "<form id=\"f\" action=\"/search\"><input name=q id=q><input name=city>"
    "<input type=password name=pw></form>\n"
    "<script>var q = document.getElementById('q');\n"
    "if (location.hash == '#submit' && !q.value) { q.value = 'red shoes'; document.getElementById('f').submit(); }\n"
    "</script>\n"
    "</body></html>\n";

// One chunk of a chunked body.
std::string chunk_of(const std::string& data) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n";
}

class FormFillerThroughProxy : public test::ProxyTest {
protected:
    void SetUp() override {
        test::FiltersFile file;
        file.section("Form Filler")
            .line("name", "Forms")
            .line("enabled", "true")
            .line("logging", "true")
            .line("include", "*")
            .line("auto", "true");
        ASSERT_TRUE(file.write(filters));
        start_proxy("filtering = true\ncrunch_log = true\nfilter_file = " + filters);
    }

    std::string form_url() { return origin.url("/form.html"); }

    std::string shown_form() {
        const test::CurlResult got = through_proxy({form_url()});
        EXPECT_EQ(got.exit_code, 0) << got.errors;
        return got.body;
    }

    HttpOrigin origin{[](const OriginRequest& request) {
        if (request.target == "/form.html")
            return test::reply_with(kFormPage, OriginReply::Framing::length, {{"Content-Type", "text/html"}});
        return test::reply_with("<html><body>done</body></html>", OriginReply::Framing::length,
                                {{"Content-Type", "text/html"}});
    }};
    test::ScratchDirectory scratch;
    std::string filters = scratch.file("filters.cfg");
};

TEST_F(FormFillerThroughProxy, CurlsSubmissionsAreFilledIntoTheNextShowingAlsoAfterARestart) {
    // Submitted before the page was shown: nothing is learned.
    through_proxy({"-e", form_url(), origin.url("/search?q=early")});
    EXPECT_EQ(shown_form(), kFormPage);
    const test::CurlResult query = through_proxy({"-e", form_url(), origin.url("/search?q=red+shoes&pw=secret")});
    EXPECT_EQ(query.exit_code, 0) << query.errors;
    const std::string body = "city=K%C3%B6ln&pw=secret";
    const test::CurlResult post = through_proxy({"-e", form_url(), "--data", body, origin.url("/post")});
    EXPECT_EQ(post.exit_code, 0) << post.errors;
    ASSERT_FALSE(origin.requests().empty());
    EXPECT_EQ(origin.requests().back().body, body) << "the body passes unchanged";

    const std::string filled_form = std::string(kFormPage).replace(
        std::string(kFormPage).find("<input name=q id=q><input name=city>"),
        std::string("<input name=q id=q><input name=city>").size(),
        "<input name=q id=q value=\"red shoes\"><input name=city value=\"K\xC3\xB6ln\">");
    EXPECT_EQ(shown_form(), filled_form);
    const std::string actions = test::read_file(proxy().folder() + "/logs/crunch.log");
    EXPECT_NE(actions.find("changed         = <input name=q id=q>\r\n"
                           "to              = <input name=q id=q value=\"red shoes\">"),
              std::string::npos)
        << actions;

    // A restart saves the cache and reads it back.
    ASSERT_EQ(proxy().stop(), 0) << proxy().errors();
    const std::string saved = test::read_file(proxy().folder() + "/data/formcache");
    EXPECT_NE(saved.find("what = q:red shoes\r\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("secret"), std::string::npos) << saved;
    ASSERT_TRUE(proxy().restart()) << proxy().start_failure();
    EXPECT_EQ(shown_form(), filled_form);
}

// curl asks a body of over 1 KiB to be expected ("Expect: 100-continue") before it sends it.
TEST_F(FormFillerThroughProxy, ALargerPostThatWaitsForContinueIsLearnedAndPassedOn) {
    EXPECT_EQ(shown_form(), kFormPage);
    const std::string body = "q=big+post&pad=" + std::string(3000, 'x');
    const test::CurlResult post = through_proxy({"-e", form_url(), "--data", body, origin.url("/post")});
    EXPECT_EQ(post.exit_code, 0) << post.errors;
    EXPECT_EQ(post.status(), 200);
    ASSERT_FALSE(origin.requests().empty());
    EXPECT_EQ(origin.requests().back().body, body);
    EXPECT_NE(shown_form().find("<input name=q id=q value=\"big post\">"), std::string::npos);
}

TEST_F(FormFillerThroughProxy, APageInPiecesReachesTheClientAsItComes) {
    const std::string first = "<html><body><form><input name=q>";
    const std::string second = "<input name=city></form></body></html>";
    test::PausedTransfer transfer;
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n";
    ASSERT_TRUE(transfer.start(proxy().port(), transfer.url("/page.html"), head + chunk_of(first)));

    // The origin waits: what it sent so far must come without it.
    test::PausedClient& client = transfer.client();
    ASSERT_TRUE(client.read_head());
    EXPECT_EQ(client.read_body(first.size()), first) << "the first piece was held back";
    ASSERT_TRUE(transfer.send(chunk_of(second) + "0\r\n\r\n"));
    EXPECT_EQ(client.read_body(std::string::npos), first + second);
}

TEST_F(FormFillerThroughProxy, ChromiumSubmitsTheFormAndIsShownItFilled) {
    KELP_SKIP_WITHOUT_CHROMIUM();
    // The page's script fills the empty field and submits the form.
    const test::ProgramResult submitted =
        test::run_chromium(proxy().address(), scratch.file("profile"), {"--dump-dom", form_url() + "#submit"});
    EXPECT_EQ(submitted.exit_code, 0) << submitted.err;
    ASSERT_TRUE(test::wait_until([&] {
        for (const OriginRequest& request : origin.requests())
            if (request.target.starts_with("/search?q=red+shoes")) return true;
        return false;
    })) << "the browser did not submit the form";
    // Shown again, the field has its value and the script has nothing to do.
    const test::ProgramResult shown =
        test::run_chromium(proxy().address(), scratch.file("profile2"), {"--dump-dom", form_url()});
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_NE(shown.out.find("<input name=\"q\" id=\"q\" value=\"red shoes\">"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("<input type=\"password\" name=\"pw\">"), std::string::npos) << shown.out;
}

}  // namespace
}  // namespace kelp
