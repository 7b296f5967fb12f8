// ftp:// URLs through the built proxy: Debian's pyftpdlib as the FTP server (started by the
// test on a free loopback port over a temporary root), curl, wget and lftp as the clients;
// an FTP server in the test for the hostile cases no real server shows (a PASV reply that
// names another address, a listing without end).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/net/server_socket.h"
#include "foundation/net/socket_stream.h"
#include "foundation/security/sha256.h"
#include "foundation/text/base64.h"
#include "support/curl_client.h"
#include "support/fake_ftp_server.h"
#include "support/free_port.h"
#include "support/process_state.h"
#include "support/proxy_test.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"
#include "support/spawned_program.h"

namespace kelp {
namespace {

// The tests start these programs by absolute path, so PATH plays no part in which one runs. Debian
// puts its packaged programs there.
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kWget = "/usr/bin/wget";
constexpr const char* kLftp = "/usr/bin/lftp";
constexpr const char* kPassword = "s3cret";

// pyftpdlib serving a folder: an anonymous user (when asked for) and the user "alice",
// every command logged.
constexpr const char* kServerScript = R"(import logging, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
root, port, log, anonymous, password = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4] == "1", sys.argv[5]
logging.basicConfig(filename=log, level=logging.DEBUG)
authorizer = DummyAuthorizer()
if anonymous:
    authorizer.add_anonymous(root, perm="elradfmw")
authorizer.add_user("alice", password, root, perm="elradfmw")
FTPHandler.authorizer = authorizer
FTPServer(("127.0.0.1", port), FTPHandler).serve_forever()
)";

// Runs an import in the interpreter instead of looking for files, so the exit code tells whether
// this Python can really load the module. The access check comes first, so a missing interpreter
// is never started.
bool pyftpdlib_installed() {
    if (::access(kPython, X_OK) != 0) return false;
    return test::run_program(kPython, {"-c", "import pyftpdlib"}).exit_code == 0;
}

// Owns one server process and the scratch folder with its script, root and log. The constructor
// reports no failure by itself, so a test must check running() before it uses the address.
class PyFtpServer {
public:
    explicit PyFtpServer(bool anonymous) {
        std::filesystem::create_directories(root());
        test::write_file(scratch_.file("server.py"), kServerScript);
        // The port is only picked as free, not held, so another process can take it before the
        // server binds it. Each further attempt picks a new port.
        for (int attempt = 0; attempt < 3 && !running_; ++attempt) running_ = start(anonymous);
    }

    bool running() const { return running_; }
    std::string root() const { return scratch_.file("root"); }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path, const std::string& login = "") const {
        return "ftp://" + login + address() + path;
    }
    // Every command the server received, with the answers.
    std::string log() const { return test::read_file(scratch_.file("ftp.log")); }

private:
    // Starts the process and returns true only after a greeting has been read from it, so a test
    // never meets a server that is still loading.
    bool start(bool anonymous) {
        port_ = test::free_loopback_port();
        program_ = std::make_unique<test::SpawnedProgram>(
            kPython, std::vector<std::string>{scratch_.file("server.py"), root(), std::to_string(port_),
                                              scratch_.file("ftp.log"), anonymous ? "1" : "0", kPassword});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            SocketStream probe;
            probe.set_receive_timeout(2000);
            std::string greeting;
            // A connection alone could come from something else on that port, so the line must
            // also begin with 220, FTP's ready reply. rfind from position 0 matches at the start
            // only.
            if (probe.connect(HostPort("127.0.0.1", port_), 500) && probe.read_line(greeting) &&
                greeting.rfind("220", 0) == 0)
                return true;
            // A process that has ended, for instance because its port was taken, will never
            // answer, so the rest of the 15 seconds is not waited out.
            if (test::process_has_ended(program_->pid())) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        program_.reset();
        return false;
    }

    test::ScratchDirectory scratch_;
    std::unique_ptr<test::SpawnedProgram> program_;  // killed before its folder goes
    int port_ = 0;
    bool running_ = false;
};

std::string sha256_hex(const std::string& bytes) {
    std::string text;
    // The high four bits come first, so byte 0x3A becomes "3a". Comparing digests instead of
    // bodies keeps a failure message to 64 characters instead of a megabyte of binary.
    for (const auto byte : sha256(bytes)) {
        static const char digits[] = "0123456789abcdef";
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Counts matches that don't overlap: "aa" is found twice in "aaaa". The part must not be empty, as
// the search position would then never move on.
int count_of(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Resident memory of a process in KiB.
long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    // Reached when the process is gone or has no VmRSS line. The caller asserts a value above
    // zero, so this can't pass for low memory use.
    return -1;
}

class FtpGatewayTest : public test::ProxyTest {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test goes on without a
        // proxy.
        if (!pyftpdlib_installed())
            GTEST_SKIP() << "pyftpdlib is not installed (Debian package python3-pyftpdlib; "
                            "`make deps` as root installs it)";
        start_proxy("", true);
    }

    // Fills the FTP root: a 1 MiB file, a file of 1,234,567 bytes dated 5 March 2003, a
    // sparse file past 2 GiB, a directory with a file and an empty directory.
    void fill_root(const std::string& root) {
        // Kept in the fixture so that tests can compare downloads with it; it is empty until
        // fill_root has run.
        file_bytes = test::random_bytes(1 << 20, 3);
        test::write_file(root + "/file.bin", file_bytes);
        test::write_file(root + "/sized.bin", std::string(1234567, 's'));
        const utimbuf old{1046865600, 1046865600};  // 2003-03-05 12:00 UTC
        ::utime((root + "/sized.bin").c_str(), &old);
        test::write_file(root + "/huge.iso", "");
        // Growing the file writes no data, so it takes hardly any disk space. Its 3 GiB exceed
        // 2,147,483,647, the most a signed 32-bit size can hold, and the listing test looks for
        // the full number.
        std::filesystem::resize_file(root + "/huge.iso", 3221225472ULL);
        std::filesystem::create_directories(root + "/pub/empty");
        test::write_file(root + "/pub/hello.txt", "hello\n");
        // The file that the smuggled DELE command in the hostile input test names.
        test::write_file(root + "/x", "keep me\n");
    }

    std::string file_bytes;
};

TEST_F(FtpGatewayTest, ListingsDownloadsAndMissingPaths) {
    PyFtpServer ftp(true);
    ASSERT_TRUE(ftp.running());
    fill_root(ftp.root());

    const test::CurlResult root = through_proxy({ftp.url("/")});
    ASSERT_EQ(root.status(), 200) << root.errors;
    EXPECT_NE(root.body.find("<a href=\"/./pub\"><img border=0 alt=\"Folder\" src=\"http://" +
                             proxy().address() + "/folder.gif\"/></a>"),
              std::string::npos)
        << root.body;
    // Pins the whole row: the size with its thousands separators and the date that utime set. Noon
    // UTC falls on the same day in any time zone less than twelve hours away.
    EXPECT_NE(root.body.find("<a href=\"/./sized.bin\">sized.bin </a></td><td align=\"right\">&nbsp;&nbsp;1,234,567"
                             "</td><td align=\"right\">&nbsp;&nbsp;2003-03-05</td>"),
              std::string::npos)
        << root.body;
    EXPECT_NE(root.body.find("3,221,225,472"), std::string::npos);
    EXPECT_EQ(root.body.find("colspan=2"), std::string::npos);  // no parent row at the root

    // The folder icon the page shows is served by the proxy itself.
    const test::CurlResult icon = test::run_curl({proxy().url("/folder.gif")});
    EXPECT_EQ(icon.status(), 200);
    EXPECT_EQ(icon.body.substr(0, 6), "GIF89a");

    const test::CurlResult file = through_proxy({ftp.url("/file.bin")});
    EXPECT_EQ(file.status(), 200);
    EXPECT_EQ(sha256_hex(file.body), sha256_hex(file_bytes));

    // A directory without its slash: RETR first, then the listing.
    const test::CurlResult pub = through_proxy({ftp.url("/pub")});
    EXPECT_EQ(pub.status(), 200);
    EXPECT_NE(pub.body.find("<a href=\"/pub/hello.txt\">hello.txt </a>"), std::string::npos) << pub.body;
    EXPECT_NE(pub.body.find("<tr><td colspan=2><a href=\"/\">..</a></td></tr>"), std::string::npos);

    // A directory without entries must still give a page with status 200, not an error.
    const test::CurlResult empty = through_proxy({ftp.url("/pub/empty/")});
    EXPECT_EQ(empty.status(), 200);
    EXPECT_EQ(count_of(empty.body, "<tr>"), 1) << empty.body;  // the parent row only

    const test::CurlResult missing = through_proxy({ftp.url("/nothere")});
    EXPECT_EQ(missing.status(), 500);
    EXPECT_NE(missing.body.find("FTP error: No such file or directory."), std::string::npos) << missing.body;
    // The server's log shows what was really asked: the path was tried as a file, and after that
    // failure no LIST was sent for it, unlike for /pub above.
    EXPECT_NE(ftp.log().find("<- RETR nothere"), std::string::npos);
    EXPECT_EQ(ftp.log().find("<- LIST nothere"), std::string::npos) << ftp.log();
}

TEST_F(FtpGatewayTest, ALoginUserIsAskedForAndItsLoginPooled) {
    PyFtpServer ftp(false);
    ASSERT_TRUE(ftp.running());
    fill_root(ftp.root());

    // The server has no anonymous user, so a request without a login must come back as a challenge
    // whose realm names the FTP server.
    const test::CurlResult challenge = through_proxy({ftp.url("/pub/hello.txt")});
    EXPECT_EQ(challenge.status(), 401);
    EXPECT_EQ(challenge.header("WWW-Authenticate"), "Basic realm=\"ftp://" + ftp.address() + "\"");

    const std::string basic = "Authorization: Basic " + base64_encode(std::string("alice:") + kPassword);
    // The elements of a braced list are evaluated in order, so each request has finished before
    // the next begins and its connection can be taken over. The same login comes once in the URL
    // and twice in the header.
    const std::vector<test::CurlResult> logged_in = {
        through_proxy({"-H", basic, ftp.url("/pub/hello.txt")}),
        through_proxy({ftp.url("/pub/hello.txt", std::string("alice:") + kPassword + "@")}),
        through_proxy({"-H", basic, ftp.url("/pub/")}),
    };
    for (const test::CurlResult& got : logged_in) {
        EXPECT_EQ(got.status(), 200) << got.errors;
        EXPECT_EQ(got.body.find(kPassword), std::string::npos);
    }
    EXPECT_EQ(logged_in[0].body, "hello\n");
    EXPECT_NE(logged_in[2].body.find("hello.txt"), std::string::npos);

    // Same user, other password: the connection already logged in as alice must not serve this
    // request.
    const test::CurlResult wrong = through_proxy({ftp.url("/pub/hello.txt", "alice:wrong@")});
    EXPECT_EQ(wrong.status(), 401);

    // One login served the three requests.
    EXPECT_EQ(count_of(ftp.log(), "<- USER alice"), 2) << ftp.log();
    EXPECT_NE(proxy().log().find("DEBUG: Reusing current connection to " + ftp.address()), std::string::npos);
    EXPECT_EQ(proxy().log().find(kPassword), std::string::npos);
}

TEST_F(FtpGatewayTest, HostileInputAndAbortedDownloads) {
    PyFtpServer ftp(true);
    ASSERT_TRUE(ftp.running());
    fill_root(ftp.root());
    // 16 MiB against the 64 KiB the client reads, so most of the file is still to come when the
    // client leaves.
    test::write_file(ftp.root() + "/big.bin", test::random_bytes(16 << 20, 5));

    // Decoded, the path holds a line break followed by "DELE x". Written into a command as it is,
    // it would reach the server as a command of its own. The anonymous user may delete files, so
    // the survival of x means something.
    const test::CurlResult smuggled = through_proxy({ftp.url("/%0D%0ADELE%20x")});
    EXPECT_EQ(smuggled.status(), 500);
    EXPECT_EQ(ftp.log().find("DELE"), std::string::npos) << ftp.log();
    EXPECT_TRUE(std::filesystem::exists(ftp.root() + "/x"));

    // A client that goes away in the middle of a download.
    {
        SocketStream client;
        client.set_receive_timeout(20000);
        ASSERT_TRUE(client.connect(HostPort("127.0.0.1", proxy().port())));
        ASSERT_TRUE(client.write_string("GET " + ftp.url("/big.bin") + " HTTP/1.1\r\nHost: " + ftp.address() +
                                        "\r\n\r\n"));
        char some[65536];
        std::size_t got = 0;
        // A read may return less than asked, so the loop goes on until 64 KiB have come or the
        // stream ends. Each read overwrites the buffer from its start, as only the count matters.
        while (got < sizeof some) {
            const std::size_t n = client.read(some, sizeof some - got);
            if (n == 0) break;
            got += n;
        }
        EXPECT_EQ(got, sizeof some);
    }
    // The next download must be complete and unmixed, with nothing left over from the aborted
    // transfer.
    const test::CurlResult after = through_proxy({ftp.url("/file.bin")});
    EXPECT_EQ(after.status(), 200);
    EXPECT_EQ(sha256_hex(after.body), sha256_hex(file_bytes));
}

TEST_F(FtpGatewayTest, APasvReplyNamingAnotherAddressGetsNoConnectionThere) {
    test::FakeFtpServer server;
    ASSERT_NE(server.address().port, 0);
    ServerSocket trap;
    server.files["file"] = test::random_bytes(200000, 9);
    // Set before start(), so it is in place for the first command. Returning false leaves a
    // command to the server's own handling; only PASV is answered here.
    server.hook = [&](test::FakeFtpServer::Session& session, const std::string& verb, const std::string&) {
        if (verb != "PASV") return false;
        session.data_listener = std::make_unique<ServerSocket>();
        if (!session.data_listener->listen(HostPort("127.0.0.1", 0))) return session.reply("425 No port");
        const int port = session.data_listener->local_port();
        // The trap takes the same port number on another loopback address, so a client that
        // believed the address in the reply would connect to it.
        if (!trap.listen(HostPort("127.0.0.2", port))) return session.reply("425 No trap");
        // PASV gives the port as two numbers, high byte first: 50000 is sent as 195,80, since 195
        // * 256 + 80 = 50000.
        return session.reply("227 Entering Passive Mode (127,0,0,2," + std::to_string(port / 256) + "," +
                             std::to_string(port % 256) + ")");
    };
    server.start();
    const test::CurlResult got = through_proxy({"ftp://" + server.address().to_string() + "/file"});
    EXPECT_EQ(got.status(), 200) << got.errors;
    EXPECT_TRUE(got.body == server.files["file"]);
    EXPECT_EQ(server.data_connections(), 1);
    // A listening socket becomes readable when a connection is waiting, so this shows that nobody
    // knocked at the address from the reply.
    EXPECT_FALSE(trap.is_readable());
}

TEST_F(FtpGatewayTest, AnEndlessListingLeavesTheProxyServingWithFlatMemory) {
    test::FakeFtpServer server;
    ASSERT_NE(server.address().port, 0);
    server.files["small"] = "small file";
    server.hook = [](test::FakeFtpServer::Session& session, const std::string& verb, const std::string&) {
        if (verb != "LIST") return false;
        session.reply("150 Here comes the directory listing");
        auto data = session.accept_data();
        std::string lines;
        // Only a failed write ends the loop, that is, when the proxy has closed the data
        // connection. Without a data connection it doesn't run at all. Lines go out a hundred at a
        // time, numbered on from the last batch.
        for (long i = 0; data; i += 100) {
            lines.clear();
            for (long j = i; j < i + 100; ++j)
                lines += "-rw-r--r--   1 owner group 1234 Mar  5  2003 file" + std::to_string(j) + "\r\n";
            if (!data->write_string(lines)) break;
        }
        return true;
    };
    server.start();
    const std::string listing = "ftp://" + server.address().to_string() + "/endless/";
    long after_first = 0;
    for (int round = 0; round < 3; ++round) {
        const test::CurlResult got = through_proxy({listing});
        EXPECT_EQ(got.status(), 200) << got.errors;
        // Numbering starts at 0, so a cut after 100,000 entries keeps file99999 as the last and
        // file100000 is the first one missing.
        EXPECT_NE(got.body.find("file99999 </a>"), std::string::npos);
        EXPECT_EQ(got.body.find("file100000 </a>"), std::string::npos);
        const long now = resident_kib(proxy().pid());
        ASSERT_GT(now, 0);
        // The first round is the baseline, as it may enlarge the heap for good. Later rounds may
        // add at most 32 MiB (32 * 1024 KiB), so a listing kept in memory each time would show.
        if (round == 0) after_first = now;
        EXPECT_LT(now, after_first + 32 * 1024) << "round " << round;
    }
    EXPECT_LT(after_first, 512 * 1024);
    EXPECT_NE(proxy().log().find("WARNING: FTP: listing of endless from " + server.address().to_string() +
                                 " cut after 100000 entries"),
              std::string::npos);
    const test::CurlResult small = through_proxy({"ftp://" + server.address().to_string() + "/small"});
    EXPECT_EQ(small.body, "small file");
}

TEST_F(FtpGatewayTest, WgetFetchesFilesAndListingsThroughTheFtpProxy) {
    if (::access(kWget, X_OK) != 0) GTEST_SKIP() << "wget is not installed (Debian package wget)";
    PyFtpServer ftp(true);
    ASSERT_TRUE(ftp.running());
    fill_root(ftp.root());
    test::ScratchDirectory downloads;
    const test::ProgramResult got = test::run_program(
        "/usr/bin/env",
        {"-u", "no_proxy", "-u", "NO_PROXY", "ftp_proxy=http://" + proxy().address(), kWget, "--no-config", "-e",
         "use_proxy=yes", "--tries=1", "--timeout=30", "-nv", "-P", downloads.path().string(), ftp.url("/file.bin"),
         ftp.url("/pub/")},
        "", "", 60000);
    EXPECT_EQ(got.exit_code, 0) << got.err;
    EXPECT_TRUE(test::read_file(downloads.file("file.bin")) == file_bytes);
    // wget names the result of a URL that ends in a slash index.html.
    EXPECT_NE(test::read_file(downloads.file("index.html")).find("hello.txt"), std::string::npos);
}

TEST_F(FtpGatewayTest, LftpReadsFilesAndListsDirectoriesThroughTheProxy) {
    if (::access(kLftp, X_OK) != 0) GTEST_SKIP() << "lftp is not installed (Debian package lftp)";
    PyFtpServer ftp(true);
    ASSERT_TRUE(ftp.running());
    fill_root(ftp.root());
    test::ScratchDirectory home;
    // An empty HOME keeps a user's lftp settings out. The commands run in one session, so the
    // output of cat comes before that of ls.
    const test::ProgramResult got = test::run_program(
        "/usr/bin/env",
        {"HOME=" + home.path().string(), kLftp, "-c",
         "set ftp:proxy http://" + proxy().address() + "; set net:max-retries 1; set net:timeout 20; "
         "cat " + ftp.url("/pub/hello.txt") + "; open " + ftp.url("/pub/") + "; ls"},
        "", "", 60000);
    EXPECT_EQ(got.exit_code, 0) << got.err;
    EXPECT_EQ(got.out.substr(0, 6), "hello\n") << got.out;
    // The search starts behind the six bytes of "hello\n" that cat printed, so the name must come
    // from the listing.
    EXPECT_NE(got.out.find("hello.txt", 6), std::string::npos) << got.out;
}

}  // namespace
}  // namespace kelp
