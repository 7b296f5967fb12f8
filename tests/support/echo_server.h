// A server on a free loopback port that sends every byte it receives straight back, on
// one thread per connection, and closes a connection when its peer ends it.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>

#include "foundation/net/host_port.h"
#include "foundation/net/server_socket.h"
#include "foundation/net/socket_stream.h"

namespace kelp::test {

class EchoServer {
public:
    EchoServer() {
        if (!listener_.listen(HostPort("127.0.0.1", 0))) return;
        address_ = HostPort("127.0.0.1", listener_.local_port());
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    ~EchoServer() {
        listener_.shutdown();
        if (acceptor_.joinable()) acceptor_.join();
        std::lock_guard<std::mutex> hold(mutex_);
        for (auto& connection : connections_) connection.socket.shutdown();
        for (auto& connection : connections_) connection.thread.join();
    }
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;

    // 127.0.0.1 and the port; port 0 when the server could not listen.
    const HostPort& address() const { return address_; }
    // Bytes echoed over every connection so far.
    std::uint64_t echoed() const { return echoed_.load(); }

private:
    struct Connection {
        explicit Connection(int descriptor) : socket(descriptor) {}
        SocketStream socket;
        std::thread thread;
    };

    void accept_loop() {
        int descriptor = -1;
        while (listener_.accept(descriptor)) {
            std::lock_guard<std::mutex> hold(mutex_);
            Connection& connection = connections_.emplace_back(descriptor);
            connection.thread = std::thread([this, &connection] { echo(connection.socket); });
        }
    }

    void echo(SocketStream& socket) {
        char chunk[4096];
        for (;;) {
            const std::size_t got = socket.read(chunk, sizeof chunk);
            if (got == 0 || socket.write(chunk, got) != got) break;
            echoed_ += got;
        }
        socket.shutdown();
    }

    ServerSocket listener_;
    HostPort address_;
    std::thread acceptor_;
    std::mutex mutex_;
    std::list<Connection> connections_;
    std::atomic<std::uint64_t> echoed_{0};
};

}  // namespace kelp::test
