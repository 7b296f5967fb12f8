// The test origins reached by curl directly, without the proxy: each scripted answer is the
// one a real client sees from a real server, so the proxy tests measure the proxy alone.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/curl_client.h"
#include "support/http_origin.h"
#include "support/nginx_instance.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

using test::CurlResult;
using test::HttpOrigin;
using test::OriginReply;
using test::OriginRequest;
using Framing = OriginReply::Framing;

using test::reply_with;

TEST(OriginHarness, ScriptedFramingsReachCurlAsWritten) {
    const std::string large = test::random_bytes(300000, 7);
    struct Case {
        const char* name;
        OriginReply reply;
        std::vector<std::string> curl_options;
        int exit_code;
        std::string body;
    };
    // HTTP/1.0 knows no chunks, so a body without a length ends where the connection closes, and
    // the version is set to match that framing.
    OriginReply close_delimited = reply_with(large, Framing::close);
    close_delimited.version = "HTTP/1.0";
    OriginReply gzipped = reply_with("compressible text, compressible text");
    gzipped.gzip = true;
    // The head still promises all 300000 bytes while the connection ends after 1000. curl reports
    // such a partial transfer with exit code 18 and keeps what it got, so the expected body is the
    // first 1000 bytes.
    OriginReply cut = reply_with(large);
    cut.cut_after = 1000;
    OriginReply cut_chunked = reply_with(large, Framing::chunked);
    // The cut counts payload bytes and leaves out the chunk framing: curl's decoded body is
    // exactly the first 50000 bytes. The missing last chunk gives exit code 18 here too.
    cut_chunked.cut_after = 50000;
    OriginReply after_interim = reply_with("final");
    // Two interim heads come before the final one, so the check for status 200 below has to see
    // the last head and not the first.
    after_interim.interim = {103, 102};
    const Case cases[] = {
        {"length", reply_with(large), {}, 0, large},
        {"chunked", reply_with(large, Framing::chunked), {}, 0, large},
        {"close-delimited", close_delimited, {}, 0, large},
        {"gzip", gzipped, {"--compressed"}, 0, "compressible text, compressible text"},
        {"cut by length", cut, {}, 18, large.substr(0, 1000)},
        {"cut chunked", cut_chunked, {}, 18, large.substr(0, 50000)},
        {"interim", after_interim, {}, 0, "final"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpOrigin origin(test::always(c.reply));
        std::vector<std::string> args = c.curl_options;
        args.push_back(origin.url("/file"));
        const CurlResult got = test::run_curl(args);
        EXPECT_EQ(got.exit_code, c.exit_code) << got.errors;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two bodies of 300000 random
        // bytes; the size is enough to spot a cut.
        EXPECT_TRUE(got.body == c.body) << got.body.size() << " bytes";
        EXPECT_EQ(got.status(), 200);
    }
}

TEST(OriginHarness, HeadAndBodylessStatusesSendNoBody) {
    // The 204 and 304 replies keep the scripted twelve bytes, so it is the origin that has to
    // leave the body and its length out.
    HttpOrigin origin([](const OriginRequest& request) {
        OriginReply reply = reply_with("twelve bytes");
        if (request.target == "/204") reply.status = 204, reply.reason = "No Content";
        if (request.target == "/304") reply.status = 304, reply.reason = "Not Modified";
        return reply;
    });
    CurlResult head = test::run_curl({"-I", origin.url("/")});
    EXPECT_EQ(head.exit_code, 0) << head.errors;
    // A HEAD answer has no body but still declares the length a GET would bring, the 12 characters
    // of "twelve bytes".
    EXPECT_EQ(head.header("Content-Length"), "12");
    for (const char* path : {"/204", "/304"}) {
        CurlResult got = test::run_curl({origin.url(path)});
        EXPECT_EQ(got.exit_code, 0) << got.errors;
        // Skipping the slash turns the path into the expected status: "/204" gives 204.
        EXPECT_EQ(got.status(), std::atoi(path + 1));
        EXPECT_FALSE(got.last().has("Content-Length"));
        EXPECT_EQ(got.body, "");
    }
}

TEST(OriginHarness, RecordsBodiesAndConnections) {
    test::ScratchDirectory scratch;
    const std::string upload = test::random_bytes(1 << 20, 3);
    test::write_file(scratch.file("upload"), upload);
    HttpOrigin origin(test::always(reply_with("ok")));
    // A chunked upload that asks to continue, then a second request on the same connection.
    CurlResult got = test::run_curl(
        {"-H", "Transfer-Encoding: chunked", "-H", "Expect: 100-continue", "--data-binary",
         "@" + scratch.file("upload"), origin.url("/first"), "--next", origin.url("/second")});
    EXPECT_EQ(got.exit_code, 0) << got.errors;
    EXPECT_EQ(got.body, "okok");
    // The indexes 0 and 1 below need both records, so the test stops here if one is missing.
    ASSERT_TRUE(origin.wait_for_requests(2));
    const auto requests = origin.requests();
    // --next drops the upload options, which makes the second request a plain GET, but curl still
    // reuses the open connection.
    EXPECT_EQ(origin.connections(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_TRUE(requests[0].chunked);
    // The recorded body is the payload with its chunk framing removed, all 1048576 bytes of it.
    EXPECT_TRUE(requests[0].body == upload);
    EXPECT_EQ(requests[1].method, "GET");
    ASSERT_EQ(got.heads.size(), 2u) << "the first transfer's heads: 100 Continue, then 200";
    EXPECT_EQ(got.heads[0].status, 100);
}

TEST(OriginHarness, NginxServesItsFolder) {
    if (!test::nginx_installed()) GTEST_SKIP() << "nginx is not installed (/usr/sbin/nginx)";
    test::NginxInstance nginx;
    ASSERT_TRUE(nginx.running()) << nginx.error_log();
    const std::string data = test::random_bytes(200000, 5);
    test::write_file(nginx.root() + "/data.bin", data);
    test::write_file(nginx.root() + "/text.txt", std::string(5000, 'a'));
    CurlResult got = test::run_curl({nginx.url("/data.bin")});
    EXPECT_EQ(got.exit_code, 0) << got.errors;
    EXPECT_TRUE(got.body == data);
    // By default nginx does not compress answers to requests that carry a Via header, as those
    // count as proxied. The gzip coding expected here therefore depends on the instance being set
    // up to compress for proxies as well.
    CurlResult text = test::run_curl({"--compressed", "-H", "Via: 1.1 proxy", nginx.url("/text.txt")});
    EXPECT_EQ(text.header("Content-Encoding"), "gzip");
    // --compressed makes curl decode the body, while the recorded head still names the coding that
    // was sent.
    EXPECT_EQ(text.body, std::string(5000, 'a'));
}

}  // namespace
}  // namespace kelp
