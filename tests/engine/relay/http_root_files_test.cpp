// Files of the HTTP root directory: which path serves which file, the attempts to reach
// outside the root, and the answers a client gets.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/handler/error_page.h"
#include "engine/relay/http_root_files.h"
#include "foundation/files/paths.h"
#include "foundation/streams/memory_stream.h"
#include "support/handler_harness.h"
#include "support/origin_peer.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

// Builds a small tree inside a scratch directory, with files inside the root, files beside it, and
// links that lead to both. Each file has its own text, so an answer tells which file it came from.
class HttpRootTest : public ::testing::Test {
protected:
    HttpRootTest() {
        root = scratch.file("httproot");
        std::filesystem::create_directories(root + "/doc/sub");
        test::write_file(root + "/index.html", "<p>front page</p>");
        test::write_file(root + "/doc/index.html", "<p>documentation</p>");
        test::write_file(root + "/doc/notes.txt", "plain notes");
        test::write_file(scratch.file("secret.txt"), "outside the root");
        // A sibling whose name begins with the root's name, reached through a link.
        std::filesystem::create_directories(root + "-private");
        // The path of this folder starts with the whole path of the root, so a check that only
        // compares the beginnings of the two strings would take it for a part of the root.
        test::write_file(root + "-private/secret.txt", "beside the root");
        std::filesystem::create_symlink(root + "-private", root + "/private");
        // Leads to the root's own parent, so /out/secret.txt names a file that exists.
        std::filesystem::create_symlink(scratch.path(), root + "/out");
        std::filesystem::create_symlink(root + "/doc/notes.txt", root + "/notes-link.txt");
        std::filesystem::create_symlink(scratch.file("secret.txt"), root + "/secret-link.txt");
    }

    // What a request for the URL path serves, as the handler asks.
    std::string served(const std::string& url_path) const {
        // Only one leading '/' is removed, and only an empty rest becomes index.html. "/doc/" goes
        // on as "doc/", so finding a folder's index is left to the function under test.
        std::string relative = url_path.starts_with('/') ? url_path.substr(1) : url_path;
        if (relative.empty()) relative = "index.html";
        return find_http_root_file(root, join_path(root, relative), url_path);
    }
    // Resolves links, as the served paths do, so that the two can be compared even if the scratch
    // directory is itself reached through a link. It throws when the file does not exist.
    std::string real(const std::string& path) const { return std::filesystem::canonical(path).string(); }

    // Declared before `root`, whose value is derived from it in the constructor.
    test::ScratchDirectory scratch;
    std::string root;
};

TEST_F(HttpRootTest, PathsServeTheirFilesAndFoldersTheirIndex) {
    EXPECT_EQ(served("/"), real(root + "/index.html"));
    EXPECT_EQ(served("/doc/"), real(root + "/doc/index.html"));
    EXPECT_EQ(served("/doc/notes.txt"), real(root + "/doc/notes.txt"));
    // A link that stays inside the root serves what it points to.
    EXPECT_EQ(served("/notes-link.txt"), real(root + "/doc/notes.txt"));
    EXPECT_EQ(served("/doc"), "");       // a folder named without its '/'
    EXPECT_EQ(served("/doc/sub/"), "");  // a folder without index
    EXPECT_EQ(served("/missing.html"), "");
    EXPECT_EQ(find_http_root_file(root, "", "/"), "");  // not a URL of the proxy
}

TEST_F(HttpRootTest, NothingOutsideTheRootIsEverServed) {
    // The secret files really exist, so for the link attempts an empty result comes from the check
    // and not from a missing file. The string with the zero byte needs its length, 11 + 1 + 4 =
    // 16: without it the text would stop at "/index.html", which is served.
    const std::string attempts[] = {
        "/../secret.txt",
        "/doc/../../secret.txt",
        "/doc/..",
        "/..\\secret.txt",
        "/doc\\..\\..\\secret.txt",
        std::string("/index.html\0.txt", 16),
        "/out/secret.txt",
        "/secret-link.txt",
        "/private/secret.txt",
    };
    for (const std::string& path : attempts) EXPECT_EQ(served(path), "") << path;
}

class HttpRootServingTest : public HttpRootTest {
protected:
    // The base constructor has already run, so the tree exists and `root` is set.
    HttpRootServingTest() {
        harness.objects.http_root_dir = root;
        harness.objects.values.filtering = false;
    }
    void start() { ASSERT_TRUE(harness.start()); }
    // `line` is the method and path without a version. Host names the proxy's own address, so the
    // request is for the proxy itself and not for another server.
    void get(const std::string& line, const std::string& version = "HTTP/1.1") {
        ASSERT_TRUE(harness.send(line + " " + version + "\r\nHost: " + harness.objects.redirect_to_self + "\r\n\r\n"));
    }
    void read_head() {
        MemoryStream head(harness.read_head_bytes());
        ASSERT_TRUE(response.read_headers(head));
    }
    bool read_chunked(std::string& body) {
        return test::read_chunked_body([this](std::size_t n) { return harness.read_bytes(n); }, body);
    }

    // Belongs to the derived class, so it is destroyed before the scratch directory that the
    // handler reads from.
    test::HandlerHarness harness;
    HttpResponse response;
    std::string body;
};

TEST_F(HttpRootServingTest, FolderIndexIsSentChunkedWithItsTypeAndTheConnectionStays) {
    start();
    get("GET /doc/");
    read_head();
    EXPECT_EQ(response.first_line(), "HTTP/1.1 200 OK");
    EXPECT_EQ(response.header("Transfer-Encoding"), "Chunked");
    EXPECT_EQ(response.header("Content-Type"), "text/html");
    EXPECT_EQ(response.find_header("Expires"), nullptr);
    ASSERT_TRUE(read_chunked(body));
    EXPECT_EQ(body, "<p>documentation</p>");

    get("HEAD /doc/notes.txt");
    read_head();
    EXPECT_EQ(response.status(), 200);
    // HEAD announces no chunks, since none will follow.
    EXPECT_EQ(response.header("Transfer-Encoding"), "");
    EXPECT_EQ(response.header("Content-Type"), "text/plain");

    // Nothing followed the HEAD answer: the next answer comes at once.
    get("GET /");
    read_head();
    ASSERT_TRUE(read_chunked(body));
    EXPECT_EQ(body, "<p>front page</p>");
}

TEST_F(HttpRootServingTest, Http10ClientGetsTheFileUpToTheClose) {
    start();
    get("GET /doc/notes.txt", "HTTP/1.0");
    read_head();
    EXPECT_EQ(response.header("Transfer-Encoding"), "");
    // More is asked for than the 11 bytes of the file, so the read lasts until the close, which is
    // the only end mark an HTTP/1.0 client gets here.
    EXPECT_EQ(harness.read_bytes(1000), "plain notes");
    EXPECT_TRUE(harness.finished_within(5000));
}

TEST_F(HttpRootServingTest, EscapeAttemptsAndMissingFilesGetThe404Page) {
    start();
    // The same escapes in URL-encoded form: %2e is '.', %5c is '\' and %00 is a zero byte. They
    // check that decoding a path opens no way past the root check.
    for (const char* path : {"/%2e%2e/secret.txt", "/doc/%2E%2E/%2e%2e/secret.txt", "/out/secret.txt",
                             "/secret-link.txt", "/doc%5c..%5c..%5csecret.txt", "/index.html%00.txt", "/nothing"}) {
        get(std::string("GET ") + path);
        // Reads the whole answer before the next request. All seven go over one client connection,
        // so a 404 must leave it open.
        ASSERT_TRUE(harness.read_response(response, body)) << path;
        EXPECT_EQ(response.status(), 404) << path;
        EXPECT_EQ(body, error_page(404, "")) << path;
    }
}

}  // namespace
}  // namespace kelp
