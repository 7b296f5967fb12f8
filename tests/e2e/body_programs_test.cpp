// The External Filter and the Media Grabber through the built proxy: a text page passed
// through sed arrives changed, and a body of a chosen type is copied into the grabber's
// directory while the client gets it byte for byte and each piece while the origin still
// waits.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/curl_client.h"
#include "support/filters_file.h"
#include "support/http_origin.h"
#include "support/paused_transfer.h"
#include "support/proxy_test.h"
#include "support/scratch_directory.h"
#include "support/wait_until.h"

namespace kelp {
namespace {

using test::CurlResult;

// Passes answers of a local origin through the built proxy and compares what the client receives
// with what was sent. start_with() writes the filter section to the scratch directory and then
// starts the proxy on it, so a test completes the section first. Two tests run whole pages through
// an external command; the third pauses the origin between two pieces to see the first arrive
// while a copy is made. The log entries and the copied file may lag behind the client's answer, so
// they are awaited with wait_until().
class BodyPrograms : public test::ProxyTest {
protected:
    void start_with(const test::FiltersFile& file) {
        ASSERT_TRUE(file.write(filters));
        // The crunch log is switched on because the grabber test looks for its entry there.
        start_proxy("filtering = true\ncrunch_log = true\nfilter_file = " + filters);
    }

    // Must stay first: the two paths below are initialised from it in order of declaration.
    test::ScratchDirectory scratch;
    std::string filters = scratch.file("filters.cfg");
    std::filesystem::path copies = scratch.path() / "media";
};

TEST_F(BodyPrograms, AnExternalFilterRunningSedChangesTextPagesOnly) {
    test::FiltersFile file;
    // The pattern "*" takes in both addresses, so only the content type can explain why one body
    // changes and the other does not.
    file.section("External Filter").line("name", "Dogs").line("enabled", "true").line("include", "*")
        .line("command", "sed -e s/cat/dog/g");
    start_with(file);
    const std::string page = "<html><body><p>The cat sat; the cat slept.</p></body></html>";
    test::HttpOrigin origin([&](const test::OriginRequest& request) {
        const bool text = request.target.ends_with(".html");
        return test::reply_with(text ? page : "cat bytes", test::OriginReply::Framing::length,
                                {{"Content-Type", text ? "text/html" : "application/octet-stream"}});
    });

    const CurlResult changed = through_proxy({origin.url("/page.html")});
    EXPECT_EQ(changed.exit_code, 0) << changed.errors;
    EXPECT_EQ(changed.body, "<html><body><p>The dog sat; the dog slept.</p></body></html>");
    const CurlResult binary = through_proxy({origin.url("/file.bin")});
    EXPECT_EQ(binary.body, "cat bytes");
}

TEST_F(BodyPrograms, AFailingExternalProgramLeavesThePageAsItCame) {
    test::FiltersFile file;
    // sed delivers a complete changed page before the shell exits with 2, so the test shows that
    // output is dropped because of the exit code, not because it is missing.
    file.section("External Filter").line("name", "Broken").line("enabled", "true").line("include", "*")
        .line("command", "sh -c 'sed s/cat/dog/; exit 2'");
    start_with(file);
    test::HttpOrigin origin(test::always(test::reply_with("<p>cat</p>", test::OriginReply::Framing::chunked,
                                                          {{"Content-Type", "text/html"}})));
    const CurlResult result = through_proxy({origin.url("/page.html")});
    EXPECT_EQ(result.exit_code, 0) << result.errors;
    EXPECT_EQ(result.body, "<p>cat</p>");
    EXPECT_TRUE(test::wait_until([&] {
        // The search stops after " < ", so what follows it in the message is left open.
        return proxy().log().find("Process terminated with error code 2: sh -c 'sed s/cat/dog/; exit 2' < ") !=
               std::string::npos;
    })) << proxy().log();
}

TEST_F(BodyPrograms, TheMediaGrabberCopiesWhileTheClientGetsEachPieceAsItComes) {
    test::FiltersFile file;
    file.section("Media Grabber").line("name", "Music").line("enabled", "true").line("logging", "true")
        .line("include", "*").line("content_type", "audio/mpeg").line("directory", copies.string())
        .line("min_file_size", "10");
    start_with(file);

    std::string first, second;
    // Since 13 and 256 have no common factor, any 256 bytes in a row hold every byte value once,
    // zero and line ends included. The factor 7 below does the same in another order, so mixed-up
    // pieces would be noticed.
    for (int i = 0; i < 3000; ++i) first += static_cast<char>(i * 13 % 256);
    for (int i = 0; i < 5000; ++i) second += static_cast<char>(i * 7 % 256);
    test::PausedTransfer origin;
    // The full length of 8000 bytes is announced, but only the first 3000 are sent.
    ASSERT_TRUE(origin.start(proxy().port(), origin.url("/radio/song.mp3?session=1"), "audio/mpeg",
                             first.size() + second.size(), first));

    // The origin waits: the first piece must reach the client all the same.
    test::PausedClient& client = origin.client();
    ASSERT_TRUE(client.read_head());
    EXPECT_EQ(client.response().status(), 200);
    EXPECT_EQ(client.response().header("Content-Length"), std::to_string(first.size() + second.size()));
    EXPECT_EQ(client.read_body(first.size()), first) << "the first piece was held back";

    ASSERT_TRUE(origin.send(second));
    // The size counts from the start of the body: 8000 returns both pieces, not just the 5000 new
    // bytes.
    EXPECT_EQ(client.read_body(first.size() + second.size()), first + second);
    origin.end_client();

    // The copy is named after the last part of the path, without the query "?session=1".
    const std::string copy = (copies / "song.mp3").string();
    EXPECT_TRUE(test::wait_until([&] { return test::read_file(copy) == first + second; }, 10000))
        << "the copy holds " << test::read_file(copy).size() << " bytes";
    EXPECT_TRUE(test::wait_until([&] {
        return test::read_file(proxy().folder() + "/logs/crunch.log").find("saving as       = " + copy) !=
               std::string::npos;
    }));

    // Other types pass by without a copy.
    test::HttpOrigin page(test::always(test::reply_with("<p>page</p>", test::OriginReply::Framing::length,
                                                        {{"Content-Type", "text/html"}})));
    EXPECT_EQ(through_proxy({page.url("/page.html")}).body, "<p>page</p>");
    // Exactly one entry means that the page was not copied and that nothing else was left beside
    // song.mp3.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(copies), std::filesystem::directory_iterator()),
              1);
}

}  // namespace
}  // namespace kelp
