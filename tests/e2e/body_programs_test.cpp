// The External Filter and the Media Grabber through the built proxy: a text page passed
// through sed arrives changed, and a body of a chosen type is copied into the grabber's
// directory while the client gets it byte for byte and each piece while the origin still
// waits.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "foundation/http/http_request.h"
#include "foundation/http/http_response.h"
#include "foundation/streams/buffered_stream.h"
#include "support/curl_client.h"
#include "support/filters_file.h"
#include "support/http_origin.h"
#include "support/loopback_client.h"
#include "support/loopback_servers.h"
#include "support/origin_peer.h"
#include "support/proxy_test.h"
#include "support/scratch_directory.h"
#include "support/wait_until.h"

namespace kelp {
namespace {

using test::CurlResult;

class BodyPrograms : public test::ProxyTest {
protected:
    void start_with(const test::FiltersFile& file) {
        ASSERT_TRUE(file.write(filters));
        start_proxy("filtering = true\ncrunch_log = true\nfilter_file = " + filters);
    }

    test::ScratchDirectory scratch;
    std::string filters = scratch.file("filters.cfg");
    std::filesystem::path copies = scratch.path() / "media";
};

TEST_F(BodyPrograms, AnExternalFilterRunningSedChangesTextPagesOnly) {
    test::FiltersFile file;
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
    file.section("External Filter").line("name", "Broken").line("enabled", "true").line("include", "*")
        .line("command", "sh -c 'sed s/cat/dog/; exit 2'");
    start_with(file);
    test::HttpOrigin origin(test::always(test::reply_with("<p>cat</p>", test::OriginReply::Framing::chunked,
                                                          {{"Content-Type", "text/html"}})));
    const CurlResult result = through_proxy({origin.url("/page.html")});
    EXPECT_EQ(result.exit_code, 0) << result.errors;
    EXPECT_EQ(result.body, "<p>cat</p>");
    EXPECT_TRUE(test::wait_until([&] {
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
    for (int i = 0; i < 3000; ++i) first += static_cast<char>(i * 13 % 256);
    for (int i = 0; i < 5000; ++i) second += static_cast<char>(i * 7 % 256);
    test::OriginServer origin;
    ASSERT_NE(origin.address().port, 0);
    const std::string url = "http://" + origin.address().to_string() + "/radio/song.mp3?session=1";

    std::unique_ptr<SocketStream> client = test::connect_to(proxy().port());
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->write_string("GET " + url + " HTTP/1.1\r\nHost: " + origin.address().to_string() +
                                     "\r\n\r\n"));
    test::OriginPeer peer(origin.connection(0));
    HttpRequest request;
    ASSERT_TRUE(peer.read_head(request));
    ASSERT_TRUE(peer.write("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: " +
                           std::to_string(first.size() + second.size()) + "\r\n\r\n" + first));

    // The origin waits: the first piece must reach the client all the same.
    BufferedStream reader(*client);
    HttpResponse response;
    ASSERT_TRUE(response.read_headers(reader));
    EXPECT_EQ(response.status(), 200);
    EXPECT_EQ(response.header("Content-Length"), std::to_string(first.size() + second.size()));
    // Exactly n bytes of the body, fewer when the connection ends or stays silent for 10 s.
    const auto read_bytes = [&](std::size_t n) {
        std::string bytes(n, '\0');
        std::size_t got = 0;
        for (std::size_t part = 1; got < n && part > 0; got += part)
            part = reader.read(bytes.data() + got, n - got);
        bytes.resize(got);
        return bytes;
    };
    EXPECT_EQ(read_bytes(first.size()), first) << "the first piece was held back";

    ASSERT_TRUE(peer.write(second));
    EXPECT_EQ(read_bytes(second.size()), second);
    client.reset();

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
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(copies), std::filesystem::directory_iterator()),
              1);
}

}  // namespace
}  // namespace kelp
