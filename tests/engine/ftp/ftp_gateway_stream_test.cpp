// One gateway request against an FTP server in the test: file or directory by the path
// and by the server's replies, the listing page, logins from the URL and from the
// Authorization header, the 401 challenge, the pooled login, and paths or logins that
// would carry a command of their own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/ftp/ftp_gateway_stream.h"
#include "engine/ftp/http_to_ftp_gateway.h"
#include "engine/upstream/server_connection.h"
#include "foundation/streams/stream_copy.h"
#include "foundation/text/base64.h"
#include "support/capture_log.h"
#include "support/fake_ftp_server.h"

namespace kelp {
namespace {

using Session = test::FakeFtpServer::Session;

constexpr const char* kIcon = "http://127.0.0.1:8080/folder.gif";

// Members are destroyed in reverse order of declaration, so the gateway goes before the pool it
// points to, and the pool before its timer. Keep that order when adding members.
class FtpGatewayStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The address is needed before start(), since url() and the expected messages are built
        // from it. A failure here keeps the test body from running.
        ASSERT_NE(server.address().port, 0);
        // The timeout is set through a free function and not held by the fixture, so TearDown sets
        // it back to 0 for later tests.
        set_server_timeout(10);
        server.files["pub/notes.txt"] = "the notes";
        server.dirs["pub"] = {"-rw-r--r--   1 o g    9 Mar  5  2003 notes.txt"};
        server.dirs["."] = {"drwxr-xr-x   2 o g 4096 Mar  5  2003 pub"};
    }
    void TearDown() override { set_server_timeout(0); }

    // The login is pasted in as it stands and must bring its own "@", as in "alice:s3cret@".
    std::string url(const std::string& path, const std::string& login = "") const {
        return "ftp://" + login + server.address().to_string() + path;
    }

    // Runs one request: the response head in response, the body read whole.
    std::string fetch(const std::string& target, const std::string& authorization = "",
                      const std::string& method = "GET") {
        HttpRequest request;
        request.set_method(method);
        request.set_target(target);
        if (!authorization.empty()) request.set_header("Authorization", authorization);
        // The response is a member that each call fills again, so a test must check it before its
        // next fetch.
        std::unique_ptr<Stream> body = gateway.open(request, "proxyuser", kIcon, response);
        std::string got;
        // A null stream means there is no body to read, and the result stays empty, as for a HEAD
        // request. The stream is destroyed when fetch returns, so checks of pool.idle_count()
        // after the call see what became of its login.
        if (body) {
            EXPECT_TRUE(read_all(*body, got)) << body->error_message();
        }
        return got;
    }

    test::LogCapture log;
    test::FakeFtpServer server;
    TimerService timer{TimerService::steady_clock_ms, false};
    FtpConnectionPool pool{&timer};
    HttpToFtpGateway gateway{&pool};
    HttpResponse response;
};

TEST_F(FtpGatewayStreamTest, FilesAndDirectoriesByPathAndByReply) {
    // Returning false leaves the command to the server's usual answer, which is how pub/notes.txt
    // is still served. The three replies share the code 550, so only their wording can decide
    // between trying a listing and giving up.
    server.hook = [](Session& session, const std::string& verb, const std::string& argument) {
        if (verb == "RETR" && argument == "pub") return session.reply("550 Not a regular file");
        // The capitals check that the wording is matched without regard to case.
        if (verb == "RETR" && argument == "gone") return session.reply("550 GONE: NO SUCH FILE");
        if (verb == "RETR" && argument == "old") return session.reply("550 File does not exist");
        return false;
    };
    server.start();

    EXPECT_EQ(fetch(url("/pub/notes.txt")), "the notes");
    EXPECT_EQ(response.status(), 200);
    // A file is sent without a length known beforehand, hence chunked; the listing page below is
    // complete before its head goes out and carries a Content-Length instead.
    EXPECT_EQ(response.header("Transfer-Encoding"), "Chunked");
    EXPECT_FALSE(response.find_header("Content-Type"));

    // Without its slash a directory is tried as a file first.
    const std::string page = fetch(url("/pub"));
    EXPECT_EQ(response.status(), 200);
    EXPECT_NE(page.find("<a href=\"/pub/notes.txt\">notes.txt </a>"), std::string::npos) << page;
    EXPECT_EQ(response.header("Content-Length"), std::to_string(page.size()));
    EXPECT_FALSE(response.find_header("Transfer-Encoding"));

    // With it, only listed.
    const int retrievals = server.command_count("RETR");
    EXPECT_EQ(fetch(url("/pub/")).size(), page.size() + 1);  // the heading's URL has the slash
    EXPECT_EQ(server.command_count("RETR"), retrievals);

    // A reply that says the path is not there asks for no listing.
    for (const char* path : {"/gone", "/old"}) {
        // Counted anew for each path, so that equality afterwards proves no LIST was sent for it.
        const int lists = server.command_count("LIST");
        EXPECT_EQ(fetch(url(path)), "");
        EXPECT_EQ(response.status(), 500) << path;
        EXPECT_EQ(server.command_count("LIST"), lists) << path;
    }
    // The response is still that of /old, the last path of the loop. The message leaves out the
    // reply code 550.
    EXPECT_EQ(response.header("X-FTP-Error"), "FTP error: File does not exist");

    // Anything else is an error of its own.
    fetch(url("/absent/"));
    EXPECT_EQ(response.status(), 500);
    // Unlike the "FTP error" text above, this message names the server and quotes the reply with
    // its code.
    EXPECT_EQ(response.header("X-FTP-Error"),
              "Unexpected response from " + server.address().to_string() + ": 550 No such file or directory");
    // The final slash does not rule out a retrieval: /pub/ was listed without one, but for
    // /absent/ the path is also tried once as a file.
    EXPECT_EQ(server.command_count("RETR absent"), 1);
}

TEST_F(FtpGatewayStreamTest, TheRootPageHasNoParentRowAndLinksBelowDot) {
    server.start();
    const std::string page = fetch(url("/"));
    // Compared byte for byte. The listing line has a year and no time of day, so the row shows
    // midnight, its hour padded to two places, and the size cell of a directory holds only blanks.
    EXPECT_EQ(page,
              "<html>\r\n<body>\r\n<div style=\"{font-family: Arial; font-weight: bold; font-size: 110%;}\">" +
                  url("/") +
                  "</div><hr>\r\n<div style=\"{font-family: Arial;}\"><table border=0 cellpadding=1>\r\n"
                  "<tr><td><a href=\"/./pub\"><img border=0 alt=\"Folder\" src=\"" + kIcon +
                  "\"/></a></td><td><a href=\"/./pub\"><b>pub</b> </a></td><td align=\"right\">&nbsp;&nbsp;</td>"
                  "<td align=\"right\">&nbsp;&nbsp;2003-03-05</td><td align=\"right\">&nbsp;  0:00</td></tr>\r\n"
                  "</table>\r\n</div>\r\n<hr>\r\n</body>\r\n</html>\r\n");
    // The root is listed as "." and not as "/". Only the first six characters are compared, which
    // leaves open what follows the path.
    EXPECT_EQ(server.commands().back().substr(0, 6), "LIST .");
}

TEST_F(FtpGatewayStreamTest, ALongListingComesInPiecesOfTheAnnouncedLength) {
    std::vector<std::string> lines;
    for (int i = 0; i < 3000; ++i) lines.push_back("-rw-r--r--   1 o g  9 Mar  5  2003 f" + std::to_string(i));
    server.dirs["many"] = lines;
    server.start();
    const std::string page = fetch(url("/many/"));
    // Makes sure the page spans more than four pieces, so that the reads cross piece boundaries; a
    // shorter page would prove nothing about them.
    EXPECT_GT(page.size(), 4 * FtpGatewayStream::kPagePiece);
    // The length is announced before the pieces are read, so it must match the bytes that arrive
    // in total.
    EXPECT_EQ(response.header("Content-Length"), std::to_string(page.size()));
    EXPECT_NE(page.find("f2999 </a>"), std::string::npos);
    // 18 is the length of the two closing lines, nine bytes each with their line ends.
    EXPECT_EQ(page.substr(page.size() - 18), "</body>\r\n</html>\r\n");
}

TEST_F(FtpGatewayStreamTest, LoginsFromTheUrlOrTheHeaderAndTheChallenge) {
    // There is no anonymous user here, so a request without a login is refused and answered with
    // the challenge.
    server.users = {{"alice", "s3cret"}};
    server.start();
    fetch(url("/pub/notes.txt"));
    EXPECT_EQ(response.status(), 401);
    EXPECT_EQ(response.header("WWW-Authenticate"), "Basic realm=\"ftp://" + server.address().to_string() + "\"");
    EXPECT_EQ(response.header("Content-Length"), "0");

    EXPECT_EQ(fetch(url("/pub/notes.txt"), "Basic " + base64_encode("alice:s3cret")), "the notes");
    // The scheme is in lower case, with an extra blank before the credentials and one after. A
    // login for alice has just succeeded, but the wrong password must be refused and not served
    // with that one.
    EXPECT_EQ(fetch(url("/pub/notes.txt"), "basic  " + base64_encode("alice:wrong") + " "), "");
    EXPECT_EQ(response.status(), 401);
    // The header wins over the URL.
    EXPECT_EQ(fetch(url("/pub/notes.txt", "alice:wrong@"), "BASIC " + base64_encode("alice:s3cret")), "the notes");
    EXPECT_EQ(fetch(url("/pub/notes.txt", "alice:s3cret@")), "the notes");
    // The page heading shows the URL without its login.
    const std::string page = fetch(url("/pub/", "alice:s3cret@"));
    EXPECT_NE(page.find(">" + url("/pub/") + "</div>"), std::string::npos) << page;
    EXPECT_EQ(page.find("s3cret"), std::string::npos);
    // The log has captured all the requests above, with logins from the header and from the URL,
    // and the password may appear in none of its lines.
    for (const std::string& line : log.lines()) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

TEST_F(FtpGatewayStreamTest, TheNextRequestReusesThePooledLogin) {
    server.users = {{"anonymous", ""}, {"alice", "s3cret"}};
    server.start();
    EXPECT_EQ(fetch(url("/pub/notes.txt")), "the notes");
    // The stream was read to its end and destroyed inside fetch, which hands the login back to the
    // pool.
    EXPECT_EQ(pool.idle_count(), 1u);
    EXPECT_EQ(fetch(url("/pub/")).empty(), false);
    // Two requests but one USER and one control connection: the listing ran on the login of the
    // retrieval.
    EXPECT_EQ(server.command_count("USER"), 1);
    EXPECT_EQ(server.control_connections(), 1);
    EXPECT_TRUE(log.has_line_ending("DEBUG: Reusing current connection to " + server.address().to_string()));

    // Other credentials log in with a client of their own.
    fetch(url("/pub/notes.txt", "alice:s3cret@"));
    EXPECT_EQ(server.command_count("USER"), 2);
    // Both logins stay idle side by side, since neither may serve the other's requests.
    EXPECT_EQ(pool.idle_count(), 2u);

    // A known file is retrieved, whatever its URL's slash says.
    const int lists = server.command_count("LIST");
    EXPECT_EQ(fetch(url("/pub/notes.txt/")), "the notes");
    // The earlier listing of /pub/ already showed notes.txt as a file, so no LIST is needed to
    // find that out.
    EXPECT_EQ(server.command_count("LIST"), lists);
}

TEST_F(FtpGatewayStreamTest, AnAbandonedTransferIsNotPooledAndAHeadRequestGetsNoBody) {
    // 4 MiB, of which the test reads at most 1000 bytes, so the transfer is still under way when
    // the stream is dropped.
    server.files["big"] = std::string(4 << 20, 'b');
    server.start();
    {
        // The inner block destroys the stream before the pool is looked at.
        HttpRequest request;
        request.set_method("GET");
        request.set_target(url("/big"));
        std::unique_ptr<Stream> body = gateway.open(request, "", kIcon, response);
        ASSERT_TRUE(body);
        char some[1000];
        ASSERT_GT(body->read(some, sizeof some), 0u);
    }
    // A connection dropped in mid-transfer still has data and replies outstanding, which a
    // following request would take for its own.
    EXPECT_EQ(pool.idle_count(), 0u);
    EXPECT_EQ(fetch(url("/pub/notes.txt")), "the notes");
    EXPECT_EQ(fetch(url("/pub/"), "", "HEAD"), "");
    EXPECT_EQ(response.status(), 200);
    EXPECT_NE(response.header("Content-Length"), "");
    // The HEAD request has given its login back too, and it used the one left by the fetch before
    // it, so the count is one and not two.
    EXPECT_EQ(pool.idle_count(), 1u);
}

TEST_F(FtpGatewayStreamTest, LineBreaksInThePathOrTheLoginReachNoServer) {
    server.start();
    // Each pair is a URL and an Authorization header. The cases put line breaks or a zero byte in
    // the path, the user name and the password, percent-encoded in the URL and raw inside the
    // base64 text.
    const std::string smuggled[][2] = {
        {url("/x%0D%0ADELE%20x"), ""},
        {url("/x%0ADELE%20x"), ""},
        {url("/x%00DELE"), ""},
        {url("/x", "a%0D%0ADELE%20x:pw@"), ""},
        {url("/x", "alice:pw%0D%0ADELE%20x@"), ""},
        {url("/x"), "Basic " + base64_encode("alice:pw\r\nDELE x")},
    };
    for (const auto& [target, authorization] : smuggled) {
        fetch(target, authorization);
        EXPECT_EQ(response.status(), 500) << target;
        EXPECT_EQ(response.header("X-FTP-Error"), "Invalid character in the FTP path or login") << target;
    }
    // Checked once after all the cases: the characters are found before any connection is opened,
    // not merely before the command is sent.
    EXPECT_EQ(server.control_connections(), 0);
}

TEST_F(FtpGatewayStreamTest, AServerThatCannotBeReachedIsAnError) {
    HostPort nowhere;
    {
        ServerSocket probe;
        // Port 0 lets the system pick a free port. The probe closes at the end of the block, which
        // leaves a port number that nobody listens on.
        ASSERT_TRUE(probe.listen(HostPort("127.0.0.1", 0)));
        nowhere = HostPort("127.0.0.1", probe.local_port());
    }
    fetch("ftp://" + nowhere.to_string() + "/x");
    EXPECT_EQ(response.status(), 500);
    EXPECT_EQ(response.header("X-FTP-Error"), "Error connecting to " + nowhere.to_string());
}

}  // namespace
}  // namespace kelp
