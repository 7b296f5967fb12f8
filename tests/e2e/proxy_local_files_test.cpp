// Files of the HTTP root served by the built proxy to requests addressed to itself, and
// every way out of the root refused with the 404 page.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/curl_client.h"
#include "support/proxy_test.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

using test::CurlResult;

// Starts a proxy for each test and fills its root with a text file, a folder index and two
// symbolic links that lead to the proxy's own folder, where a secret file lies. One test fetches
// the good files and compares status, type and bytes; the other asks for the secret by many
// spellings. SetUp starts the proxy first, since the root's path comes from it.
class ProxyLocalFiles : public test::ProxyTest {
protected:
    void SetUp() override {
        start_proxy();
        root = proxy().http_root();
        std::filesystem::create_directories(root + "/doc");
        test::write_file(root + "/hello.txt", hello);
        test::write_file(root + "/doc/index.html", index);
        // The file must exist, or a path that escaped would end in a 404 as well and the test
        // would prove nothing.
        test::write_file(proxy().folder() + "/secret.txt", "the secret");
        std::filesystem::create_symlink(proxy().folder() + "/secret.txt", root + "/link.txt");
        std::filesystem::create_directory_symlink(proxy().folder(), root + "/up");
    }

    std::string root;
    const std::string hello = test::random_bytes(100000, 11);
    const std::string index = "<html><body>The documentation</body></html>\n";
};

TEST_F(ProxyLocalFiles, ServesAFileAndAFoldersIndex) {
    // Asked of the proxy directly, and through it as a proxy with its own address.
    for (bool as_proxy : {false, true}) {
        SCOPED_TRACE(as_proxy ? "through the proxy" : "directly");
        const std::vector<std::string> urls = {proxy().url("/hello.txt"), proxy().url("/doc/")};
        const CurlResult got = as_proxy ? through_proxy(urls) : test::run_curl(urls);
        EXPECT_EQ(got.exit_code, 0) << got.errors;
        ASSERT_EQ(got.heads.size(), 2u);
        EXPECT_EQ(got.heads[0].status, 200);
        EXPECT_EQ(got.heads[0].header("Content-Type"), "text/plain");
        EXPECT_EQ(got.heads[1].status, 200);
        EXPECT_EQ(got.heads[1].header("Content-Type"), "text/html");
        // curl writes the bodies in the order of the URLs; EXPECT_TRUE keeps 100000 random bytes
        // out of a failure message.
        EXPECT_TRUE(got.body == hello + index);
    }
}

TEST_F(ProxyLocalFiles, RefusesEveryWayOutOfTheRoot) {
    const char* const escapes[] = {
        "/../secret.txt",         "/doc/../../secret.txt",       "/%2e%2e/secret.txt",
        "/doc/%2e%2e%2f..%2fsecret.txt", "/..%5csecret.txt",     "/doc%5c..%5c..%5csecret.txt",
        "/link.txt",              "/up/secret.txt",              "/hello.txt%00.html",
        "/missing.txt",
    };
    for (const char* path : escapes) {
        SCOPED_TRACE(path);
        // Without --path-as-is curl would itself shorten "/../secret.txt" to "/secret.txt", and
        // the proxy would never see the dots.
        const CurlResult got = test::run_curl({"--path-as-is", proxy().url(path)});
        EXPECT_EQ(got.exit_code, 0) << got.errors;
        EXPECT_EQ(got.status(), 404);
        EXPECT_EQ(got.body.find("the secret"), std::string::npos);
        EXPECT_NE(got.body.find("HTTP Error 404: Not Found"), std::string::npos);
    }
}

}  // namespace
}  // namespace kelp
