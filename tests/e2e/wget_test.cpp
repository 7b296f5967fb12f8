// wget through the built proxy: a page and a binary file of a local origin arrive byte for
// byte, on one kept connection to the proxy.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "support/curl_client.h"
#include "support/http_origin.h"
#include "support/proxy_test.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

using test::HttpOrigin;
using test::OriginReply;
using test::OriginRequest;

constexpr const char* kWget = "/usr/bin/wget";

// Fixture that starts the proxy with default settings and gives each test a scratch folder, where
// wget saves its downloads for comparison with what the origin sent.
class WgetThroughProxy : public test::ProxyTest {
protected:
    void SetUp() override {
        // Checked before the proxy starts: the skip returns from SetUp, so without wget neither
        // the proxy nor the test body runs.
        if (::access(kWget, X_OK) != 0)
            GTEST_SKIP() << "wget is not installed (Debian package wget; "
                            "`make deps` as root installs it)";
        start_proxy();
    }

    // wget with the proxy and without the machine's settings file or the environment's
    // no_proxy, saving the URLs in one run under their own names in the scratch folder.
    test::ProgramResult wget(const std::vector<std::string>& urls) {
        // env drops both spellings of no_proxy, since an entry matching the origin's host would
        // make wget bypass the proxy. A single try keeps a failed download from being hidden by a
        // second request.
        std::vector<std::string> args = {"-u", "no_proxy", "-u", "NO_PROXY", kWget,
                                         "--no-config", "-e", "use_proxy=yes", "-e",
                                         "http_proxy=http://" + proxy().address(),
                                         "--tries=1", "--timeout=30", "-nv",
                                         "-P", scratch.path().string()};
        args.insert(args.end(), urls.begin(), urls.end());
        return test::run_program("/usr/bin/env", args, "", "", 60000);
    }

    test::ScratchDirectory scratch;
};

TEST_F(WgetThroughProxy, FetchesAPageAndABinaryFileByteForByte) {
    std::string page = "<!DOCTYPE html>\n<html><head><title>A page</title></head><body>\n";
    // The size ends the loop, not the count, so the page runs past 200000 bytes by less than one
    // line. Numbered lines make a lost or swapped piece show in the comparison.
    for (int i = 0; page.size() < 200000; ++i)
        page += "<p>Line " + std::to_string(i) + " <a href=\"/x?i=" + std::to_string(i) +
                "&amp;y=2\">link</a><!-- note --></p>\n";
    page += "</body></html>\n";
    // 3 << 20 is 3145728 bytes, 3 MiB.
    const std::string binary = test::random_bytes(3 << 20, 7);
    // The handler reads page and binary by reference; both are declared before the origin and so
    // outlive it.
    HttpOrigin origin([&](const OriginRequest& request) {
        OriginReply reply;
        const bool is_page = request.target == "/page.html";
        reply.body = is_page ? page : binary;
        reply.headers = {{"Content-Type", is_page ? "text/html" : "application/octet-stream"}};
        // Chunked framing marks the body's end without a Content-Length.
        if (!is_page) reply.framing = OriginReply::Framing::chunked;
        return reply;
    });
    ASSERT_GT(origin.port(), 0);

    const test::ProgramResult got = wget({origin.url("/page.html"), origin.url("/file.bin")});
    EXPECT_EQ(got.exit_code, 0) << got.err;
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print both whole bodies.
    EXPECT_TRUE(test::read_file(scratch.file("page.html")) == page);
    EXPECT_TRUE(test::read_file(scratch.file("file.bin")) == binary);

    const auto requests = origin.requests();
    // Fatal on a mismatch, because the indexing below needs both entries.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/page.html");
    EXPECT_EQ(requests[1].target, "/file.bin");
    for (const char* path : {"/page.html", "/file.bin"})
        EXPECT_NE(proxy().log().find("Request: GET " + origin.url(path) + " HTTP/1.1"),
                  std::string::npos)
            << proxy().log();
    // Two requests over one client connection show that wget could reuse it after the first reply.
    EXPECT_EQ(proxy().client_connections(), 1) << proxy().log();
}

}  // namespace
}  // namespace kelp
