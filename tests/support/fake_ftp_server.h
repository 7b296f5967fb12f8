// An FTP server in the test process, for the cases no real server shows: it speaks just
// enough FTP (USER, PASS, TYPE, PASV, RETR, LIST, QUIT) over files and listings that the
// test sets before the first connection, writes down every command, and lets a hook take
// any command over (to reply oddly, misname the data address or list without end).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/net/server_socket.h"
#include "foundation/net/socket_stream.h"
#include "foundation/streams/buffered_stream.h"

namespace kelp::test {

// Plays the server side of FTP on a loopback port, with one accept thread and one thread per
// control connection. The constructor binds the port, so the address is known before start()
// begins accepting; the files, users and hook are read without a lock and must be set by then.
// Each session thread reads a command, records it, offers it to the hook and otherwise answers it
// from the maps. PASV opens a listener that the next transfer uses up. One mutex guards the
// control list, the command record and the data connection count, which tests may read while
// sessions run.
class FakeFtpServer {
public:
    // One control connection.
    struct Session {
        FakeFtpServer& server;
        SocketStream& control;
        BufferedStream reader;
        // Set by open_passive and used up by accept_data; null means that no PASV is pending.
        std::unique_ptr<ServerSocket> data_listener;

        bool reply(const std::string& line) { return control.write_string(line + "\r\n"); }
        // A data listener on 127.0.0.1 with a free port; the PASV numbers name host_numbers
        // ("127,0,0,1" style) and its port.
        bool open_passive(const std::string& host_numbers = "127,0,0,1") {
            // A repeated PASV replaces the earlier listener, so only the newest port can be used.
            data_listener = std::make_unique<ServerSocket>();
            if (!data_listener->listen(HostPort("127.0.0.1", 0))) return false;
            const int port = data_listener->local_port();
            // The port travels as two numbers, high byte first: 50000 becomes 195,80, as 195 * 256
            // + 80 = 50000.
            return reply("227 Entering Passive Mode (" + host_numbers + "," + std::to_string(port / 256) + "," +
                         std::to_string(port % 256) + ")");
        }
        int passive_port() const { return data_listener ? data_listener->local_port() : 0; }
        // The client's data connection, waited for at most 5 s.
        std::unique_ptr<SocketStream> accept_data() {
            if (!data_listener) return nullptr;
            if (wait_readable(data_listener->descriptor(), 5000) <= 0) return nullptr;
            int descriptor = -1;
            if (!data_listener->accept(descriptor)) return nullptr;
            // One PASV serves one data connection; another transfer without a new PASV gets null
            // here and ends in a 425 reply.
            data_listener.reset();
            server.count_data_connection();
            auto data = std::make_unique<SocketStream>(descriptor);
            data->set_send_timeout(10000);
            return data;
        }
        // 150, the bytes on a data connection, 226.
        void transfer(const std::string& bytes) {
            reply("150 Opening BINARY mode data connection");
            std::unique_ptr<SocketStream> data = accept_data();
            if (!data) {
                reply("425 Can't open data connection");
                return;
            }
            data->write_string(bytes);
            // The end of the data connection marks the end of the file, so it is closed before 226
            // reports completion.
            data->close();
            reply("226 Transfer complete");
        }
    };
    // Takes a command first; true when it handled it.
    using Hook = std::function<bool(Session&, const std::string& verb, const std::string& argument)>;

    FakeFtpServer() {
        if (!listener_.listen(HostPort("127.0.0.1", 0))) return;
        address_ = HostPort("127.0.0.1", listener_.local_port());
    }
    ~FakeFtpServer() {
        // The order matters: once the accept thread is joined, no session can be added, so the
        // loops below see every control connection and every thread.
        listener_.shutdown();
        if (acceptor_.joinable()) acceptor_.join();
        {
            std::lock_guard<std::mutex> hold(mutex_);
            // Ends a read_line that is waiting for a client, so that the session thread can be
            // joined. The lock is released before the joins because sessions take it themselves.
            for (auto& control : controls_) control->shutdown();
        }
        for (auto& session : sessions_) session.join();
    }
    FakeFtpServer(const FakeFtpServer&) = delete;
    FakeFtpServer& operator=(const FakeFtpServer&) = delete;

    // Set these, then start.
    std::string greeting = "220 Fake FTP server ready";
    std::map<std::string, std::string> files;                // path as sent: content
    std::map<std::string, std::vector<std::string>> dirs;   // path as sent: LIST lines
    std::map<std::string, std::string> users = {{"anonymous", ""}};  // "" takes any password
    // Runs on the session's thread without mutex_ held, so it may call commands() or the counters;
    // with several connections it can run on several threads at once.
    Hook hook;

    void start() { acceptor_ = std::thread([this] { accept_loop(); }); }

    const HostPort& address() const { return address_; }
    // Every command received, "VERB argument", in order over all connections.
    std::vector<std::string> commands() {
        std::lock_guard<std::mutex> hold(mutex_);
        return commands_;
    }
    // Matches the whole verb: "RETR" counts "RETR /a" and a bare "RETR", but not "RETRY". The lock
    // is taken inside commands(), on whose copy the loop works.
    int command_count(const std::string& verb) {
        int count = 0;
        for (const std::string& command : commands())
            if (command.compare(0, verb.size(), verb) == 0 &&
                (command.size() == verb.size() || command[verb.size()] == ' '))
                ++count;
        return count;
    }
    int control_connections() {
        std::lock_guard<std::mutex> hold(mutex_);
        // Entries are never removed, so this counts every connection accepted so far, ended ones
        // too.
        return static_cast<int>(controls_.size());
    }
    int data_connections() {
        std::lock_guard<std::mutex> hold(mutex_);
        return data_connections_;
    }
    void count_data_connection() {
        std::lock_guard<std::mutex> hold(mutex_);
        ++data_connections_;
    }

private:
    void accept_loop() {
        int descriptor = -1;
        while (listener_.accept(descriptor)) {
            // Shared between controls_, through which the destructor shuts it down, and the
            // session thread that serves it.
            auto control = std::make_shared<SocketStream>(descriptor);
            control->set_send_timeout(10000);
            {
                std::lock_guard<std::mutex> hold(mutex_);
                controls_.push_back(control);
            }
            // Needs no lock: only this thread adds to sessions_, and the destructor reads it after
            // joining this thread.
            sessions_.emplace_back([this, control] { serve(*control); });
        }
    }

    void serve(SocketStream& control) {
        Session session{*this, control, BufferedStream(control), nullptr};
        if (!session.reply(greeting)) return;
        std::string user;
        std::string line;
        while (session.reader.read_line(line)) {
            // Splits at the first space only: "RETR /a b" gives "RETR" and "/a b", while "QUIT"
            // has an empty argument.
            const std::size_t space = line.find(' ');
            const std::string verb = line.substr(0, space);
            const std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
            {
                // Recorded before the hook runs, so commands that the hook takes over are counted
                // too. The scope frees the mutex before any reply.
                std::lock_guard<std::mutex> hold(mutex_);
                commands_.push_back(line);
            }
            if (hook && hook(session, verb, argument)) continue;
            if (verb == "USER") {
                user = argument;
                const auto found = users.find(user);
                if (found == users.end()) session.reply("530 Unknown user");
                else session.reply("331 Password required for " + user);
            } else if (verb == "PASS") {
                // Looks up the name from the last USER on this connection; with the default users,
                // a PASS sent first finds no entry and gets 530.
                const auto found = users.find(user);
                if (found != users.end() && (found->second.empty() || found->second == argument))
                    session.reply("230 Logged in");
                else
                    session.reply("530 Login incorrect");
            } else if (verb == "TYPE") {
                session.reply("200 Type set to I");
            } else if (verb == "PASV") {
                session.open_passive();
            } else if (verb == "RETR") {
                const auto found = files.find(argument);
                if (found == files.end()) session.reply("550 No such file or directory");
                else session.transfer(found->second);
            } else if (verb == "LIST") {
                const auto found = dirs.find(argument);
                if (found == dirs.end()) {
                    session.reply("550 No such file or directory");
                } else {
                    std::string listing;
                    // Each entry gets its own line end, so "a" and "b" go out as "a\r\nb\r\n"; a
                    // known path with no entries sends an empty listing, not 550.
                    for (const std::string& entry : found->second) listing += entry + "\r\n";
                    session.transfer(listing);
                }
            } else if (verb == "QUIT") {
                session.reply("221 Goodbye");
                return;
            } else {
                session.reply("502 Command not implemented");
            }
        }
    }

    ServerSocket listener_;
    HostPort address_;
    std::thread acceptor_;
    std::vector<std::thread> sessions_;
    // Guards controls_, commands_ and data_connections_.
    std::mutex mutex_;
    std::vector<std::shared_ptr<SocketStream>> controls_;
    std::vector<std::string> commands_;
    int data_connections_ = 0;
};

}  // namespace kelp::test
