// Servers on a free loopback port for tests of outgoing connections: an origin that
// accepts every connection and hands the accepted sockets to the test, and a black hole
// whose connection attempts are never answered.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/net/host_port.h"
#include "foundation/net/server_socket.h"
#include "foundation/net/socket_stream.h"
#include "support/wait_until.h"

namespace kelp::test {

// Closes a socket so that its peer sees a reset rather than an orderly end.
inline void reset_connection(SocketStream& socket) {
    linger abort{1, 0};
    ::setsockopt(socket.descriptor(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    socket.close();
}

// A loopback address on which nobody listens (a port that was free a moment ago).
inline HostPort unused_port() {
    ServerSocket probe;
    probe.listen(HostPort("127.0.0.1", 0));
    return HostPort("127.0.0.1", probe.local_port());
}

// Accepts on 127.0.0.1 until it goes; the accepted sockets stay open, in order, for the
// test to read, write or close.
class OriginServer {
public:
    OriginServer() {
        if (!listener_.listen(HostPort("127.0.0.1", 0))) return;
        address_ = HostPort("127.0.0.1", listener_.local_port());
        thread_ = std::thread([this] { accept_loop(); });
    }
    ~OriginServer() {
        listener_.shutdown();
        if (thread_.joinable()) thread_.join();
    }
    OriginServer(const OriginServer&) = delete;
    OriginServer& operator=(const OriginServer&) = delete;

    // 127.0.0.1 and the port; port 0 when the server could not listen.
    const HostPort& address() const { return address_; }

    std::size_t accepted() {
        std::lock_guard<std::mutex> hold(mutex_);
        return accepted_.size();
    }
    // The connection accepted as number `index` (from 0), waiting up to 5 s for it; null
    // when it did not come.
    SocketStream* connection(std::size_t index) {
        std::unique_lock<std::mutex> hold(mutex_);
        arrived_.wait_for(hold, std::chrono::seconds(5), [&] { return accepted_.size() > index; });
        return accepted_.size() > index ? accepted_[index].get() : nullptr;
    }

private:
    void accept_loop() {
        int descriptor = -1;
        while (listener_.accept(descriptor)) {
            std::lock_guard<std::mutex> hold(mutex_);
            accepted_.push_back(std::make_unique<SocketStream>(descriptor));
            arrived_.notify_all();
        }
    }

    ServerSocket listener_;
    HostPort address_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::unique_ptr<SocketStream>> accepted_;
};

// A listener on 127.0.0.1 that never accepts, with its backlog filled, so that a further
// connection attempt stays unanswered until the connecting side gives up.
class BlackHole {
public:
    BlackHole() {
        descriptor_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(descriptor_, 0) != 0 ||
            ::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        const HostPort target("127.0.0.1", ntohs(address.sin_port));
        // Fill the backlog until an attempt goes unanswered.
        for (int i = 0; i < 16; ++i) {
            auto filler = std::make_unique<SocketStream>();
            filler->set_send_timeout(200);
            const bool answered = filler->connect(target);
            fillers_.push_back(std::move(filler));
            if (!answered) {
                address_ = target;
                return;
            }
        }
    }
    ~BlackHole() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    BlackHole(const BlackHole&) = delete;
    BlackHole& operator=(const BlackHole&) = delete;

    // The unanswering address; port 0 when the backlog could not be filled.
    const HostPort& address() const { return address_; }

private:
    int descriptor_ = -1;
    HostPort address_;
    std::vector<std::unique_ptr<SocketStream>> fillers_;
};

}  // namespace kelp::test
