// CONNECT through the built proxy: a tunnel to an allowed port carries a whole HTTP
// exchange both ways; a port outside the allowed set is refused with the 400 page.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/curl_client.h"
#include "support/http_origin.h"
#include "support/proxy_test.h"
#include "support/scratch_directory.h"
#include "support/wait_until.h"

namespace kelp {
namespace {

using test::CurlResult;
using test::HttpOrigin;
using test::OriginReply;

class ProxyTunnel : public test::ProxyTest {
protected:
    HttpOrigin origin{[] {
        OriginReply echo;
        echo.echo = true;
        return test::always(echo);
    }()};
};

TEST_F(ProxyTunnel, CarriesBytesBothWaysToAnAllowedPort) {
    start_proxy("tunnel_ports = " + std::to_string(origin.port()));
    test::ScratchDirectory scratch;
    const std::string upload = test::random_bytes(3 << 20, 13);
    test::write_file(scratch.file("upload"), upload);
    const CurlResult got = through_proxy({"-p", "-H", "Expect:", "--data-binary",
                                          "@" + scratch.file("upload"), origin.url("/echo")});
    EXPECT_EQ(got.exit_code, 0) << got.errors;
    ASSERT_EQ(got.heads.size(), 2u);
    EXPECT_EQ(got.heads[0].status_line, "HTTP/1.0 200 OK");
    EXPECT_EQ(got.heads[0].header("Proxy-Agent"), "kelp/1.7.3");
    EXPECT_EQ(got.heads[1].status, 200);
    EXPECT_EQ(got.body.rfind("POST /echo HTTP/1.1\r\n", 0), 0u) << "origin form inside the tunnel";
    ASSERT_GT(got.body.size(), upload.size());
    EXPECT_TRUE(got.body.compare(got.body.size() - upload.size(), upload.size(), upload) == 0);
    EXPECT_EQ(origin.connections(), 1u);

    // The proxy runs in debug mode, so its log closes the tunnel with its byte counts.
    const std::regex closed("DEBUG: Tunnel to 127\\.0\\.0\\.1:" + std::to_string(origin.port()) +
                            " closed\\. User: , download: (\\d+), upload: (\\d+), time: \\d+\\.\\d sec\r?\n");
    std::string log;
    std::smatch line;
    const bool logged = test::wait_until([&] {
        log = proxy().log();
        return std::regex_search(log, line, closed);
    });
    ASSERT_TRUE(logged) << log;
    EXPECT_GT(std::stoull(line[1]), upload.size());
    EXPECT_GT(std::stoull(line[2]), upload.size());
}

TEST_F(ProxyTunnel, RefusesAPortOutsideTheAllowedSet) {
    start_proxy("tunnel_ports = 443");
    const CurlResult got = through_proxy({"-p", origin.url("/echo")});
    EXPECT_NE(got.exit_code, 0);
    ASSERT_FALSE(got.heads.empty());
    EXPECT_EQ(got.heads[0].status, 400);
    EXPECT_EQ(origin.connections(), 0u);
}

}  // namespace
}  // namespace kelp
