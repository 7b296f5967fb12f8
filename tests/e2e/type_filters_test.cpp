// The Content Type, File Type and Animation Filters through the built proxy: a listed
// content type is sent to the proxy's null object, a body that shows itself an executable
// is cut off, allowed responses pass byte for byte, and a looping GIF reaches curl with
// its loop broken and loads in Chromium as an image. A body held back to be judged goes on
// as it comes once its first part has been judged, while the origin still waits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/chromium_client.h"
#include "support/curl_client.h"
#include "support/filters_file.h"
#include "support/gif_samples.h"
#include "support/http_origin.h"
#include "support/paused_transfer.h"
#include "support/proxy_test.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

using test::HttpOrigin;
using test::OriginReply;
using test::OriginRequest;

// Empty reply from the server: the proxy closed the connection without an answer.
constexpr int kCurlEmptyReply = 52;

const std::string kExecutable = "MZ" + std::string(400, '\x90') + "This program cannot be run in DOS mode.\r\n";

// The animation as the client gets it: its loop broken, nothing else changed.
std::string played_once(std::string gif) {
    const std::size_t at = gif.find("NETSCAPE2.0");
    if (at != std::string::npos) gif[at + 3] = '-';
    return gif;
}

constexpr const char* kPage =
    "<html><head><title>untitled</title></head><body>\n"
    "<img id=\"anim\" src=\"/anim.gif\" onload=\"document.title = 'loaded ' + this.naturalWidth + 'x' + "
    "this.naturalHeight\" onerror=\"document.title = 'failed'\">\n"
    "<img id=\"shot\" src=\"/shot.png\">\n"
    "</body></html>\n";

class TypeFiltersThroughProxy : public test::ProxyTest {
protected:
    void SetUp() override {
        test::FiltersFile file;
        file.section("Content Type Filter")
            .line("name", "Pictures")
            .line("enabled", "true")
            .line("logging", "true")
            .line("include", "*")
            .line("content_type", "image/png")
            .line("action", "redirect");
        file.section("File Type Filter")
            .line("name", "Programs")
            .line("enabled", "true")
            .line("logging", "true")
            .line("include", "*")
            .line("block_executables", "true");
        file.section("Animation Filter")
            .line("name", "Once")
            .line("enabled", "true")
            .line("logging", "true")
            .line("include", "*")
            .line("src_include", "*");
        ASSERT_TRUE(file.write(filters));
        start_proxy("filtering = true\ncrunch_log = true\nfilter_file = " + filters);
    }

    std::string crunch_log() { return test::read_file(proxy().folder() + "/logs/crunch.log"); }

    const std::string binary = test::random_bytes(20000, 7);
    HttpOrigin origin{[this](const OriginRequest& request) {
        const auto typed = [](std::string body, const char* type) {
            return test::reply_with(std::move(body), OriginReply::Framing::length, {{"Content-Type", type}});
        };
        if (request.target == "/page.html") return typed(kPage, "text/html");
        if (request.target == "/anim.gif") return typed(test::animated_gif(), "image/gif");
        if (request.target == "/shot.png") return typed("\x89PNG\r\n\x1a\n", "image/png");
        if (request.target == "/notes.txt") return typed(kExecutable, "text/plain");
        if (request.target == "/data.bin") return typed(binary, "application/octet-stream");
        return typed("plain text\r\nof two lines\n", "text/plain");
    }};
    test::ScratchDirectory scratch;
    std::string filters = scratch.file("filters.cfg");
};

TEST_F(TypeFiltersThroughProxy, BlockedTypesGetTheirAnswerAndAllowedOnesPassByteForByte) {
    // A listed content type goes to the proxy's null object of its kind, unasked of the origin.
    const test::CurlResult picture = through_proxy({origin.url("/shot.png")});
    EXPECT_EQ(picture.status(), 302) << picture.errors;
    EXPECT_EQ(picture.header("Location"), proxy().url("/null.png"));
    const test::CurlResult null_png = test::run_curl({proxy().url("/null.png")});
    EXPECT_EQ(null_png.status(), 200);

    // A body that shows itself an executable is cut off before any of it goes out.
    const test::CurlResult program = through_proxy({origin.url("/notes.txt")});
    EXPECT_EQ(program.exit_code, kCurlEmptyReply) << program.errors;
    EXPECT_EQ(program.body, "");

    const test::CurlResult data = through_proxy({origin.url("/data.bin")});
    EXPECT_EQ(data.status(), 200) << data.errors;
    EXPECT_TRUE(data.body == binary) << "the binary body changed";
    EXPECT_EQ(data.header("Content-Length"), std::to_string(binary.size()));
    const test::CurlResult text = through_proxy({origin.url("/readme.txt")});
    EXPECT_EQ(text.body, "plain text\r\nof two lines\n");

    // In a page, the image of the listed type is the proxy's null image.
    const test::CurlResult page = through_proxy({origin.url("/page.html")});
    EXPECT_NE(page.body.find("<img id=\"shot\" src=\"" + proxy().url("/null.gif") + "\">"), std::string::npos)
        << page.body;
    EXPECT_NE(page.body.find("src=\"/anim.gif\""), std::string::npos) << page.body;

    for (const OriginRequest& request : origin.requests()) EXPECT_NE(request.target, "/shot.png");
    const std::string log = crunch_log();
    EXPECT_NE(log.find("filter          = Pictures\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("filter          = Programs\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("resource        = " + origin.url("/notes.txt") + "\r\n"), std::string::npos) << log;
}

TEST_F(TypeFiltersThroughProxy, ALoopingGifReachesTheClientPlayingOnce) {
    const test::CurlResult gif = through_proxy({origin.url("/anim.gif")});
    EXPECT_EQ(gif.status(), 200) << gif.errors;
    EXPECT_EQ(gif.body, played_once(test::animated_gif()));
    EXPECT_EQ(gif.header("Content-Length"), std::to_string(test::animated_gif().size()));
    EXPECT_NE(crunch_log().find("filter          = Once\r\n"), std::string::npos) << crunch_log();
}

TEST_F(TypeFiltersThroughProxy, ChromiumLoadsTheGifPlayingOnceAsAnImage) {
    KELP_SKIP_WITHOUT_CHROMIUM();
    const test::ProgramResult got =
        test::run_chromium(proxy().address(), scratch.file("profile"), {"--dump-dom", origin.url("/page.html")});
    EXPECT_EQ(got.exit_code, 0) << got.err;
    EXPECT_NE(got.out.find("<title>loaded 1x1</title>"), std::string::npos) << got.out;
    EXPECT_NE(got.out.find("src=\"" + proxy().url("/null.gif") + "\""), std::string::npos) << got.out;
    bool fetched = false;
    for (const OriginRequest& request : origin.requests()) fetched = fetched || request.target == "/anim.gif";
    EXPECT_TRUE(fetched);
}

// Bodies that the proxy holds back to judge, sent by an origin that waits after a first
// piece: once that piece tells the proxy enough, or is longer than what it holds back at
// most, it reaches the client while the origin waits.
TEST_F(TypeFiltersThroughProxy, ABodyThatTricklesGoesOnOnceItsFirstPartIsJudged) {
    std::string gif = test::animated_gif();
    // A comment after the looping extension makes the image longer than its first piece.
    gif.insert(gif.find("NETSCAPE2.0") + 16, test::gif_comment(9000));
    const std::string no_loop = test::animated_gif(9000, false);
    struct Trickle {
        const char* what;
        const char* path;
        const char* type;
        std::string body;
        std::size_t first;  // the length of the first piece
        std::string expected;
    } trickles[] = {
        {"a GIF whose loop has come", "/slow.gif", "image/gif", gif, 500, played_once(gif)},
        {"a GIF without a loop, beyond what is held", "/still.gif", "image/gif", no_loop, 8500, no_loop},
        {"a download", "/slow.bin", "application/octet-stream", test::random_bytes(6000, 3), 200, ""},
    };
    for (Trickle& t : trickles) {
        SCOPED_TRACE(t.what);
        if (t.expected.empty()) t.expected = t.body;
        test::PausedTransfer slow;
        ASSERT_TRUE(
            slow.start(proxy().port(), slow.url(t.path), t.type, t.body.size(), t.body.substr(0, t.first)));
        // The origin now waits: the first piece must come without it.
        test::PausedClient& client = slow.client();
        ASSERT_TRUE(client.read_head());
        EXPECT_EQ(client.response().status(), 200);
        EXPECT_TRUE(client.read_body(t.first) == t.expected.substr(0, t.first)) << "the first piece was held back";
        ASSERT_TRUE(slow.send(t.body.substr(t.first)));
        EXPECT_TRUE(client.read_body(t.body.size()) == t.expected);
    }
}

}  // namespace
}  // namespace kelp
