// The FTP client against an FTP server in the test: logins, replies of one and of many
// lines, passive data connections (always to the control connection's peer), listings
// with their order, links and limits, and commands that could smuggle another command.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/ftp/ftp_client.h"
#include "foundation/net/server_socket.h"
#include "foundation/streams/stream_copy.h"
#include "support/capture_log.h"
#include "support/fake_ftp_server.h"

namespace kelp {
namespace {

using test::FakeFtpServer;
using Session = FakeFtpServer::Session;

// These three are the start of a listing line up to the space before the name, so a test completes
// an entry by appending the name, and for a link "name -> target". The first character gives the
// kind: "-" for a file, "d" for a directory, "l" for a link.
constexpr const char* kUnixFile = "-rw-r--r--   1 owner    group        1234 Mar  5  2003 ";
constexpr const char* kUnixDir = "drwxr-xr-x   2 owner    group        4096 Mar  5  2003 ";
constexpr const char* kUnixLink = "lrwxrwxrwx   1 owner    group           7 Mar  5  2003 ";

// The fixture owns one server and one client. A test sets up greeting, files, directories or hook
// first and then calls log_in(). Tests that need a fresh conversation per case build their own
// server and client instead.
class FtpClientTest : public ::testing::Test {
protected:
    // The port is known before start() runs, so expected texts that contain the address can be
    // built early. A failed assertion here keeps the test body from running.
    void SetUp() override { ASSERT_NE(server.address().port, 0); }

    // Starts the server, connects and logs in anonymously.
    void log_in() {
        // A failed ASSERT leaves this helper but not the test that called it, so later checks in
        // that test still run and may fail as well.
        server.start();
        ASSERT_TRUE(client.connect(server.address())) << client.error_text();
        ASSERT_TRUE(client.login("", "")) << client.error_text();
    }

    // Takes what is left of the last listing. Entries a test has already taken with next_entry()
    // are missing from the result, and a second call finds nothing more.
    std::vector<std::string> listed_names() {
        std::vector<std::string> names;
        FtpDirEntry entry;
        while (client.next_entry(entry)) names.push_back(entry.name);
        return names;
    }

    // The line must include its reply code, as in "550 No such file or directory", since the
    // client quotes the reply whole.
    std::string unexpected(const std::string& line) {
        return "Unexpected response from " + server.address().to_string() + ": " + line;
    }

    // Members are destroyed in reverse order: the client goes first, then the server, and the log
    // capture last, so it covers the whole life of both.
    test::LogCapture log;
    FakeFtpServer server;
    FtpClient client;
};

TEST(FtpPasvAddress, ReadsSixNumbersInParentheses) {
    struct Case {
        const char* text;
        bool ok;
        const char* address;
    };
    // The last two numbers are the port's high and low byte: 4 * 256 + 1 = 1025 and 195 * 256 + 80
    // = 50000. The second case shows that no words are needed before the parenthesis. The refused
    // texts lack the opening parenthesis, exceed 255, hold five or seven numbers, or lack the
    // closing parenthesis.
    const Case cases[] = {
        {"Entering Passive Mode (10,0,0,1,4,1)", true, "10.0.0.1:1025"},
        {"=(127,0,0,1,195,80).", true, "127.0.0.1:50000"},
        {"Entering Passive Mode 10,0,0,1,4,1)", false, ""},
        {"Entering Passive Mode (10,0,0,256,4,1)", false, ""},
        {"Entering Passive Mode (10,0,0,1,4)", false, ""},
        {"Entering Passive Mode (10,0,0,1,4,1,7)", false, ""},
        {"Entering Passive Mode (10,0,0,1,4,1", false, ""},
    };
    for (const Case& c : cases) {
        HostPort address;
        EXPECT_EQ(parse_pasv_address(c.text, address), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(address.to_string(), c.address) << c.text;
        }
    }
}

TEST_F(FtpClientTest, LogsInAnonymouslyWithThePlaceholderAndSetsBinaryOnce) {
    log_in();
    EXPECT_EQ(server.commands(), (std::vector<std::string>{"USER anonymous", "PASS kelp@example.com", "TYPE I"}));
    // login() has already sent TYPE I, so this call succeeds without sending it again and the
    // count stays at 1.
    EXPECT_TRUE(client.set_type_i());
    EXPECT_EQ(server.command_count("TYPE"), 1);
}

TEST_F(FtpClientTest, LoginReplies) {
    struct Case {
        const char* name;
        const char* user_reply;  // null: the server's own 331
        const char* pass_reply;  // null: the server's own 230
        bool ok;
        std::string error;  // "@" stands for the server's address
        std::vector<std::string> commands;
    };
    const Case cases[] = {
        {"230 to USER", "230 Welcome", nullptr, true, "", {"USER bob", "TYPE I"}},
        {"530 to PASS", nullptr, "530 Login incorrect", false, "Invalid password", {"USER bob", "PASS pw"}},
        {"421 to USER", "421 Too many users", nullptr, false, "Unexpected response from @: 421 Too many users",
         {"USER bob"}},
    };
    for (const Case& c : cases) {
        FakeFtpServer one;
        one.users["bob"] = "pw";
        // A hook that returns true has dealt with the command; false leaves it to the server's own
        // answer. That is how a null reply in a case falls through to the built-in one.
        one.hook = [&](Session& session, const std::string& verb, const std::string&) {
            if (verb == "USER" && c.user_reply) return session.reply(c.user_reply);
            if (verb == "PASS" && c.pass_reply) return session.reply(c.pass_reply);
            return false;
        };
        one.start();
        FtpClient fresh;
        ASSERT_TRUE(fresh.connect(one.address())) << c.name;
        EXPECT_EQ(fresh.login("bob", "pw"), c.ok) << c.name;
        std::string error = c.error;
        // The server's address is known only once it exists, so the table holds "@" and the first
        // one is replaced here. Cases that expect no error have no "@" and stay empty.
        if (const auto at = error.find('@'); at != std::string::npos) error.replace(at, 1, one.address().to_string());
        EXPECT_EQ(fresh.error_text(), error) << c.name;
        EXPECT_EQ(one.commands(), c.commands) << c.name;
    }
}

TEST_F(FtpClientTest, GreetingsOfOneAndManyLines) {
    struct Case {
        std::string greeting;
        bool ok;
        std::string error;  // "@" stands for the server's address
    };
    // After "220-", lines that are empty, start with a space or tab, or repeat "220-" continue the
    // reply, and "220 " ends it. A line starting with a letter breaks it. A bare "220" and a code
    // below 100 are refused. A 150 is passed over and the next reply decides. In the last case the
    // "220 " prefix pushes the line past the limit.
    const Case cases[] = {
        {"220-Welcome\r\n to the\r\n\tserver\r\n\r\n220-more\r\n220 ready", true, ""},
        {"220-Welcome\r\nthe letters\r\n220 ready", false, "Unexpected response from @: the letters"},
        {"220", false, "Unexpected response from @: 220"},
        {"099 too low", false, "Unexpected response from @: 099 too low"},
        {"421 Service not available", false, "Unexpected response from @: 421 Service not available"},
        {"150 wait\r\n220 now", true, ""},
        {"220 " + std::string(LineProtocolClient::kMaxReplyLine, 'x'), false, "Reply line from @ is too long"},
    };
    for (const Case& c : cases) {
        FakeFtpServer one;
        one.greeting = c.greeting;
        one.start();
        FtpClient fresh;
        EXPECT_EQ(fresh.connect(one.address()), c.ok) << c.greeting.substr(0, 40);
        std::string error = c.error;
        if (const auto at = error.find('@'); at != std::string::npos) error.replace(at, 1, one.address().to_string());
        EXPECT_EQ(fresh.error_text(), error) << c.greeting.substr(0, 40);
    }
}

TEST_F(FtpClientTest, EndlessRepliesAndSilenceAreErrors) {
    std::string many = "220-start\r\n";
    // The opening line and the final "220 end" come on top of kMaxReplyLines continuation lines,
    // so the reply is over the limit although it does end properly.
    for (std::size_t i = 0; i < LineProtocolClient::kMaxReplyLines; ++i) many += " more\r\n";
    server.greeting = many + "220 end";
    server.start();
    EXPECT_FALSE(client.connect(server.address()));
    EXPECT_EQ(client.error_text(), "Reply from " + server.address().to_string() + " has too many lines");
    EXPECT_FALSE(client.connected());

    FakeFtpServer closing;
    // The greeting still goes out, so connect() succeeds. The control connection then closes
    // without an answer to USER, which the client reports as a server that did not respond.
    closing.hook = [](Session& session, const std::string& verb, const std::string&) {
        if (verb != "USER") return false;
        session.control.close();
        return true;
    };
    closing.start();
    FtpClient other;
    ASSERT_TRUE(other.connect(closing.address()));
    EXPECT_FALSE(other.login("", ""));
    EXPECT_EQ(other.error_text(), "Server " + closing.address().to_string() + " did not respond");
}

TEST_F(FtpClientTest, RefusesCommandsWithLineBreaksOrNul) {
    log_in();
    // The string with a NUL needs its length spelled out, because construction from a plain
    // literal would stop at the NUL and leave a harmless "RETR x". The 14 counts the 13 characters
    // and the literal's own terminator.
    for (const std::string& text : {std::string("RETR x\r\nDELE y"), std::string("RETR x\nDELE y"),
                                    std::string("RETR x\rDELE y"), std::string("RETR x\0DELE y", 14)}) {
        EXPECT_FALSE(client.send(text));
        EXPECT_EQ(client.error_text(), "Refused to send a command with a line break or NUL to " +
                                           server.address().to_string());
    }
    // retrieve() builds its command from the path, so a line break in a path has to be refused
    // just as in send().
    EXPECT_FALSE(client.retrieve("a\r\nDELE b", true));
    // send() does not wait for the answer, so read_reply() must follow. Once the NOOP reply is in,
    // the server has handled what was sent before it, and the counts below can be relied on.
    EXPECT_TRUE(client.send("NOOP"));
    ASSERT_TRUE(client.read_reply(true));
    EXPECT_EQ(server.command_count("DELE"), 0);
    EXPECT_EQ(server.command_count("RETR"), 0);
}

TEST_F(FtpClientTest, RetrievesAFileOverThePassiveConnection) {
    const std::string content(300000, 'q');
    server.files["pub/big.bin"] = content;
    log_in();
    ASSERT_TRUE(client.retrieve("pub/big.bin", true)) << client.error_text();
    // retrieve() returns while the transfer is still open, with the preliminary 150 as the latest
    // code. The final 226 is read when the data ends, so it shows up only after read_all().
    EXPECT_EQ(client.code(), 150);
    std::string got;
    EXPECT_TRUE(read_all(client, got));
    // Comparing inside EXPECT_TRUE keeps a failure from printing 300000 characters twice.
    EXPECT_TRUE(got == content);
    EXPECT_FALSE(client.has_data());
    EXPECT_EQ(client.last_error(), 0);
    EXPECT_EQ(client.code(), 226);

    // The second argument decides whether a refusal counts as an error. With false the reply text
    // is there but error_text() stays empty; with true the same 550 becomes the error.
    EXPECT_FALSE(client.retrieve("missing", false));
    EXPECT_EQ(client.reply_text(), "No such file or directory");
    EXPECT_EQ(client.error_text(), "");
    EXPECT_FALSE(client.retrieve("missing", true));
    EXPECT_EQ(client.error_text(), unexpected("550 No such file or directory"));
}

TEST_F(FtpClientTest, ATransferThatBreaksOffIsAnError) {
    server.hook = [](Session& session, const std::string& verb, const std::string&) {
        if (verb != "RETR") return false;
        session.reply("150 Here it comes");
        auto data = session.accept_data();
        if (data) data->write_string("part of it");
        // Closing the data connection looks to the client like the normal end of a file. Only the
        // 426 that follows tells it the content is incomplete, so the read must fail even though
        // the bytes received are kept.
        data.reset();
        return session.reply("426 Connection closed; transfer aborted");
    };
    log_in();
    ASSERT_TRUE(client.retrieve("file", true));
    std::string got;
    EXPECT_FALSE(read_all(client, got));
    EXPECT_EQ(got, "part of it");
    EXPECT_NE(client.last_error(), 0);
    EXPECT_EQ(client.error_text(client.last_error()),
              unexpected("426 Connection closed; transfer aborted"));
}

TEST_F(FtpClientTest, DataGoesToTheControlPeerWhateverThePasvReplyNames) {
    // A listener on another loopback address with the port the reply names: a client that
    // believed the reply would connect there.
    ServerSocket trap;
    int trap_port = 0;
    server.files["file"] = "the bytes";
    // Only PASV is replaced. The listener is stored in the session, so the server's own RETR
    // accepts the data connection on it. It must listen first: the system picks its port, and the
    // trap then takes the same port on 127.0.0.2. The reply splits that port into two bytes, for
    // example 50000 into 195 and 80.
    server.hook = [&](Session& session, const std::string& verb, const std::string&) {
        if (verb != "PASV") return false;
        session.data_listener = std::make_unique<ServerSocket>();
        if (!session.data_listener->listen(HostPort("127.0.0.1", 0))) return session.reply("425 No port");
        trap_port = session.data_listener->local_port();
        if (!trap.listen(HostPort("127.0.0.2", trap_port))) return session.reply("425 No trap");
        return session.reply("227 Entering Passive Mode (127,0,0,2," + std::to_string(trap_port / 256) + "," +
                             std::to_string(trap_port % 256) + ")");
    };
    log_in();
    ASSERT_TRUE(client.retrieve("file", true)) << client.error_text();
    EXPECT_EQ(client.data_address().to_string(), "127.0.0.1:" + std::to_string(trap_port));
    std::string got;
    EXPECT_TRUE(read_all(client, got));
    EXPECT_EQ(got, "the bytes");
    EXPECT_EQ(server.data_connections(), 1);
    EXPECT_FALSE(trap.is_readable());  // no connection waits there
    EXPECT_TRUE(log.has_line_ending("DEBUG: FTP: " + server.address().to_string() +
                                    " named 127.0.0.2 for data, using 127.0.0.1"));
}

TEST_F(FtpClientTest, ListsDirectoriesFirstThenByNameIgnoringCase) {
    // The server sends the entries out of order, and "total 3" is a heading that yields no entry,
    // hence three entries from four lines.
    server.dirs["pub"] = {"total 3", std::string(kUnixFile) + "b.txt", std::string(kUnixFile) + "A",
                          std::string(kUnixDir) + "c"};
    log_in();
    ASSERT_TRUE(client.list("pub", true)) << client.error_text();
    EXPECT_EQ(client.entries_left(), 3u);
    FtpDirEntry first;
    ASSERT_TRUE(client.next_entry(first));
    EXPECT_EQ(first.name, "c");
    EXPECT_EQ(first.path, "pub/c");
    EXPECT_EQ(first.kind, FtpDirEntry::Directory);
    // "c" was taken above, so only the two files remain.
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"A", "b.txt"}));
    EXPECT_EQ(client.code(), 226);
}

TEST_F(FtpClientTest, EmptyDirectoriesListWithoutEntries) {
    // The entries "." and ".." are dropped, so a directory holding just these counts as empty, the
    // same as one whose listing has no lines.
    server.dirs["dots"] = {std::string(kUnixDir) + ".", std::string(kUnixDir) + ".."};
    server.dirs["nothing"] = {};
    log_in();
    for (const char* path : {"dots", "nothing"}) {
        EXPECT_TRUE(client.list(path, true)) << path << ": " << client.error_text();
        EXPECT_EQ(client.entries_left(), 0u) << path;
    }
    // The transfer's final reply was read each time: the connection is in step.
    EXPECT_FALSE(client.list("absent", true));
    EXPECT_EQ(client.error_text(), unexpected("550 No such file or directory"));
    // A refused listing leaves the connection usable for the next command.
    EXPECT_TRUE(client.list("dots", true));
}

TEST_F(FtpClientTest, FollowsALinkToADirectoryOnce) {
    // The listing of pub/latest is a single link, so the client lists its target. The relative
    // "v2" is resolved against the link's own directory, giving pub/v2.
    server.dirs["pub/latest"] = {std::string(kUnixLink) + "latest -> v2"};
    server.dirs["pub/v2"] = {std::string(kUnixFile) + "release.tar"};
    // The absolute target is listed as it stands. That listing is again a single link, which is
    // handed out as an entry and not followed, so links that point at each other cannot keep the
    // client going.
    server.dirs["up"] = {std::string(kUnixLink) + "up -> /srv/up"};
    server.dirs["/srv/up"] = {std::string(kUnixLink) + "up -> /elsewhere"};
    log_in();
    ASSERT_TRUE(client.list("pub/latest", true)) << client.error_text();
    EXPECT_EQ(listed_names(), std::vector<std::string>{"release.tar"});
    ASSERT_TRUE(client.list("up", true)) << client.error_text();
    FtpDirEntry entry;
    ASSERT_TRUE(client.next_entry(entry));
    EXPECT_EQ(entry.kind, FtpDirEntry::Link);
    EXPECT_EQ(entry.link_target, "/elsewhere");
    // Two LIST commands for each of the two paths: the path itself and the link's target.
    EXPECT_EQ(server.command_count("LIST"), 4);
}

TEST_F(FtpClientTest, APathThatLooksLikeOptionsIsListedBelowTheCurrentDirectory) {
    // Many servers hand the LIST argument to ls, where "-la" would be read as options. The "./" in
    // front makes it a path.
    server.dirs["./-la"] = {std::string(kUnixFile) + "x"};
    log_in();
    ASSERT_TRUE(client.list("-la", true)) << client.error_text();
    EXPECT_EQ(server.command_count("LIST"), 1);
    EXPECT_EQ(server.commands().back().substr(0, 10), "LIST ./-la");
}

TEST_F(FtpClientTest, AnEndlessListingIsCutAndItsEntriesKept) {
    server.hook = [](Session& session, const std::string& verb, const std::string&) {
        if (verb != "LIST") return false;
        session.reply("150 Here comes the directory listing");
        auto data = session.accept_data();
        // The loop ends when a write fails, which happens once the client closes its side. If the
        // client read on without a limit, the test would hang here.
        for (long i = 0; data; ++i)
            if (!data->write_string(std::string(kUnixFile) + "file" + std::to_string(i) + "\r\n")) break;
        return true;
    };
    log_in();
    ASSERT_TRUE(client.list("pub", true));
    // A cut listing still counts as a success, and the entries read up to the limit can be used.
    EXPECT_EQ(client.entries_left(), FtpDirListing::max_entries);
    EXPECT_TRUE(log.has_line_ending("WARNING: FTP: listing of pub from " + server.address().to_string() +
                                    " cut after 100000 entries"));
    // The rest of that transfer would meet the next command: the client is done with it.
    EXPECT_FALSE(client.connected());
}

TEST_F(FtpClientTest, AListingOfOneEndlessLineIsCutByItsBytes) {
    server.hook = [](Session& session, const std::string& verb, const std::string&) {
        if (verb != "LIST") return false;
        session.reply("150 Here comes the directory listing");
        auto data = session.accept_data();
        // Without a line break no entry is ever completed, so the limit on entries cannot stop
        // this listing and the limit on bytes has to.
        const std::string junk(65536, 'j');
        while (data && data->write_string(junk)) {
        }
        return true;
    };
    log_in();
    // Unlike the listing cut by its entries, this one has nothing to hand out, so list() fails.
    EXPECT_FALSE(client.list("pub", true));
    EXPECT_TRUE(log.has_line_ending("WARNING: FTP: listing of pub from " + server.address().to_string() +
                                    " cut after 0 entries"));
}

}  // namespace
}  // namespace kelp
