// Request bodies through the built proxy: a large upload by length, a chunked one and one
// that waits for "100 Continue" reach the origin intact, and the connection serves on.
#include <gtest/gtest.h>

#include <string>

#include "support/curl_client.h"
#include "support/http_origin.h"
#include "support/proxy_test.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

using test::CurlResult;
using test::HttpOrigin;
using test::OriginReply;
using test::OriginRequest;

class ProxyRequestBody : public test::ProxyTest {
protected:
    void SetUp() override {
        start_proxy();
        test::write_file(scratch.file("upload"), upload);
    }

    const std::string upload = test::random_bytes(10 << 20, 9);
    test::ScratchDirectory scratch;
    HttpOrigin origin{[](const OriginRequest& request) {
        OriginReply reply;
        reply.body = "got " + std::to_string(request.body.size());
        return reply;
    }};
};

TEST_F(ProxyRequestBody, UploadsArriveIntact) {
    struct Case {
        const char* name;
        std::vector<std::string> headers;
        bool chunked;  // what the origin receives
        bool continued;  // the proxy tells the client to go on before it sends the body
    };
    const Case cases[] = {
        {"by length", {"Expect:"}, false, false},
        {"chunked", {"Transfer-Encoding: chunked", "Expect:"}, true, false},
        {"after 100 Continue", {"Expect: 100-continue"}, false, true},
        {"chunked after 100 Continue", {"Transfer-Encoding: chunked", "Expect: 100-continue"}, true,
         true},
    };
    std::size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        for (const auto& header : c.headers) args.insert(args.end(), {"-H", header});
        // The upload, then a plain request on the same connection.
        args.insert(args.end(), {"--data-binary", "@" + scratch.file("upload"),
                                 origin.url("/upload"), "--next", origin.url("/after")});
        const CurlResult got = through_proxy(args);
        EXPECT_EQ(got.exit_code, 0) << got.errors;
        EXPECT_EQ(got.body, "got " + std::to_string(upload.size()) + "got 0");
        // The heads of the upload's transfer (curl's --next starts its own list).
        ASSERT_EQ(got.heads.size(), c.continued ? 2u : 1u);
        EXPECT_EQ(got.heads.front().status, c.continued ? 100 : 200);
        EXPECT_EQ(got.heads.back().status, 200);
        ASSERT_TRUE(origin.wait_for_requests(seen + 2));
        const auto requests = origin.requests();
        const OriginRequest& received = requests.at(seen);
        EXPECT_EQ(requests.at(seen + 1).target, "/after");
        EXPECT_EQ(requests.at(seen + 1).connection, received.connection);
        seen += 2;
        EXPECT_EQ(received.method, "POST");
        EXPECT_EQ(received.chunked, c.chunked);
        if (!c.chunked) {
            EXPECT_EQ(received.header("Content-Length"), std::to_string(upload.size()));
        }
        EXPECT_EQ(received.body.size(), upload.size());
        EXPECT_TRUE(received.body == upload) << "the body differs";
    }
}

TEST_F(ProxyRequestBody, AnEchoedUploadComesBackWhole) {
    OriginReply echo;
    echo.echo = true;
    echo.framing = OriginReply::Framing::chunked;
    HttpOrigin echoing(test::always(echo));
    const CurlResult got =
        through_proxy({"-H", "Expect:", "--data-binary", "@" + scratch.file("upload"),
                       echoing.url("/echo")});
    EXPECT_EQ(got.exit_code, 0) << got.errors;
    ASSERT_GT(got.body.size(), upload.size());
    EXPECT_TRUE(got.body.compare(got.body.size() - upload.size(), upload.size(), upload) == 0);
    EXPECT_EQ(got.body.rfind("POST /echo HTTP/1.1\r\n", 0), 0u);
}

}  // namespace
}  // namespace kelp
