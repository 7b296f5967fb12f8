// An outgoing TCP connection to an origin server or an upstream proxy: a stream that
// knows where it leads, on whose behalf it carries traffic and how many bytes it moved.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/net/host_port.h"
#include "foundation/net/socket_stream.h"
#include "foundation/streams/stream.h"

namespace kelp {

// The server time-out in seconds that every new upstream connection uses for
// connecting, receiving and sending; 0 or less means none. The server sets it from the
// configuration between cycles.
void set_server_timeout(int seconds);
int server_timeout();

// Used by one thread at a time: the holder of the connection, or the pool while idle.
class ServerConnection : public Stream {
public:
    ServerConnection() = default;
    // Hands the traffic over, then closes.
    ~ServerConnection() override;

    // Opens the socket to address, within the server time-out, for a transaction with
    // server on behalf of user. Called once on a new object; the connection is fresh.
    bool connect(const HostPort& address, const HostPort& server, const std::string& user);
    // Lets the connection serve another transaction on the same socket. False when
    // address is not where it leads. A change of server or user hands the traffic over
    // first.
    bool reassign(const HostPort& address, const HostPort& server, const std::string& user);
    // A non-empty text replaces the content category of the traffic; empty is ignored.
    void set_category(const std::string& category);
    // Hands the counts to the traffic sink under the server's host, the user and the
    // category, then sets them to 0.
    void report_traffic();

    // 0 when not connected. A socket error (a receive time-out too) closes the
    // connection; the end of the stream leaves it flagged connected.
    std::size_t read(void* buffer, std::size_t n) override;
    // While fresh, a connection that the far end dropped is connected again once and the
    // data sent again; after the first successful write a failure closes it.
    std::size_t write(const void* data, std::size_t n) override;
    void close() override;
    // 0 while connected without a socket error, else 1.
    int last_error() const override;

    // A descriptor whose hang-up ends every wait of the connection (-1: none): the client
    // that the transaction of the moment serves.
    void set_hangup_watch(int descriptor) { socket_.set_hangup_watch(descriptor); }
    // Reads wait no later than this; a read that would wait past it fails as a time-out.
    // Cleared with nullopt.
    void set_read_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
        read_deadline_ = deadline;
    }

    // Whether data or the end of the stream waits on the socket (the far end closed it or
    // sent something unasked). Nothing waiting is not an error of the connection.
    bool is_readable();

    const HostPort& address() const { return address_; }
    // The address the socket reached; port 0 and an empty host when not connected.
    HostPort peer_address() const { return socket_.peer_address(); }
    const HostPort& server() const { return server_; }
    const std::string& user() const { return user_; }
    const std::string& category() const { return category_; }
    double bytes_read() const { return bytes_read_; }
    double bytes_written() const { return bytes_written_; }
    bool connected() const { return connected_; }
    bool fresh() const { return fresh_; }
    void set_fresh(bool fresh) { fresh_ = fresh; }
    std::uint32_t pool_tick() const { return pool_tick_; }
    void set_pool_tick(std::uint32_t tick) { pool_tick_ = tick; }

private:
    // ERROR prefix, with ": " and the socket's error text when it has an error code.
    void log_socket_error(const std::string& prefix) const;

    HostPort address_;
    HostPort server_;
    std::string user_;
    std::string category_;
    SocketStream socket_;
    double bytes_read_ = 0;
    double bytes_written_ = 0;
    bool connected_ = false;
    bool fresh_ = false;
    std::uint32_t pool_tick_ = 0;
    std::optional<std::chrono::steady_clock::time_point> read_deadline_;
};

}  // namespace kelp
