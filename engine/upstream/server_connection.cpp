/*
 * Carries bytes over one socket while keeping account of whom they were moved for. An opened
 * connection starts out fresh, can pass from one transaction to another, and adds to its counts
 * until they are handed to the traffic sink. The fresh flag decides whether a failed write may
 * reconnect and send again. The connected flag gates reading, writing and closing, so none of them
 * touches the socket after a close.
 */
#include "engine/upstream/server_connection.h"

#include <algorithm>
#include <atomic>

#include "engine/traffic/traffic_sink.h"
#include "foundation/log/log.h"
#include "foundation/platform/error_text.h"

namespace kelp {

namespace {

std::atomic<int>& configured_server_timeout() {
    static std::atomic<int> seconds{0};
    return seconds;
}

void log_info(const std::string& text) { log_proxy().log(kLogInfo, text); }

}  // namespace

void set_server_timeout(int seconds) {
    // Relaxed order is enough: the number stands alone and no other data is published through it.
    configured_server_timeout().store(seconds, std::memory_order_relaxed);
}

int server_timeout() { return configured_server_timeout().load(std::memory_order_relaxed); }

ServerConnection::~ServerConnection() {
    report_traffic();
    close();
}

void ServerConnection::log_socket_error(const std::string& prefix) const {
    if (socket_.last_error() == 0)
        log_error(prefix);
    else
        log_error(prefix + ": " + socket_.error_message());
}

bool ServerConnection::connect(const HostPort& address, const HostPort& server,
                               const std::string& user) {
    const int seconds = server_timeout();
    // The setting is read once here, so a later change leaves an open connection as it is. The
    // socket counts in milliseconds: 30 becomes 30000.
    if (seconds > 0) {
        socket_.set_receive_timeout(seconds * 1000);
        socket_.set_send_timeout(seconds * 1000);
    }
    address_ = address;
    server_ = server;
    user_ = user;
    fresh_ = true;
    // The connect waits at most the send time-out.
    connected_ = socket_.connect(address_);
    if (connected_)
        log_info("Connected to " + address_.to_string());
    else
        log_socket_error("Error connecting to " + address_.to_string());
    return connected_;
}

bool ServerConnection::reassign(const HostPort& address, const HostPort& server,
                                const std::string& user) {
    if (!(address == address_)) return false;
    if (server == server_ && user == user_) return true;
    // The counts go out before the names change; otherwise 500 bytes moved for one user would be
    // recorded under the next.
    report_traffic();
    server_ = server;
    user_ = user;
    return true;
}

void ServerConnection::set_category(const std::string& category) {
    if (!category.empty()) category_ = category;
}

void ServerConnection::report_traffic() {
    traffic_sink().record(server_.host, user_, category_, bytes_read_, bytes_written_);
    bytes_read_ = 0;
    bytes_written_ = 0;
}

std::size_t ServerConnection::read(void* buffer, std::size_t n) {
    if (!connected_) return 0;
    std::size_t got = 0;
    if (read_deadline_) {
        // The wait of this read ends at the deadline at the latest.
        const int configured = socket_.receive_timeout();
        // Rounded up, so 0.4 ms left waits 1 ms instead of becoming 0 too early; a deadline
        // already past gives 0. With 1200.3 ms left and 30000 configured the wait is 1201, with
        // 500 configured it is 500.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*read_deadline_ -
                                                                         std::chrono::steady_clock::now());
        long long wait = std::max<long long>(left.count(), 0);
        // A negative configured value sets no bound, so the deadline alone decides; a minimum with
        // it would give a negative wait.
        if (configured >= 0) wait = std::min<long long>(wait, configured);
        socket_.set_receive_timeout(static_cast<int>(wait));
        got = socket_.read(buffer, n);
        // Put back so that the next read starts from the configured value and not from this
        // shortened wait.
        socket_.set_receive_timeout(configured);
    } else {
        got = socket_.read(buffer, n);
    }
    if (got > 0) {
        bytes_read_ += static_cast<double>(got);
        return got;
    }
    if (socket_.last_error() != 0) {
        log_socket_error("Error receiving from " + address_.to_string());
        close();
    }
    return 0;
}

std::size_t ServerConnection::write(const void* data, std::size_t n) {
    if (!connected_) {
        log_error("Write to closed connection to " + address_.to_string());
        return 0;
    }
    // Nothing to send is no failure of the connection.
    if (n == 0) return 0;
    std::size_t put = socket_.write(data, n);
    if (put > 0) {
        fresh_ = false;
        bytes_written_ += static_cast<double>(put);
        // The answer comes after a round trip at the earliest.
        socket_.expect_wait();
        return put;
    }
    // The address is put in words only for the lines logged from here on.
    const std::string where = address_.to_string();
    // Taken before the close, so that the log gives the error of the failed write.
    const std::string reason = socket_.last_error() == 0 ? "" : socket_.error_message();
    close();
    // After a successful write a new socket would lack the bytes sent earlier, so only a
    // connection still marked fresh gets a second try.
    if (!fresh_) {
        log_error("Error sending to " + where + (reason.empty() ? "" : ": " + reason));
        return 0;
    }
    // Cleared before the retry, so that a later failure does not reconnect again, whatever the
    // outcome here.
    fresh_ = false;
    log_info("Connection dropped by " + where + ", reconnecting");
    connected_ = socket_.connect(address_);
    if (!connected_) {
        log_socket_error("Failed to reconnect to " + where);
        close();
        return 0;
    }
    log_info("Reconnected to " + where);
    put = socket_.write(data, n);
    if (put > 0) {
        bytes_written_ += static_cast<double>(put);
        return put;
    }
    log_socket_error("Error sending to " + where + " after reconnecting");
    close();
    return 0;
}

void ServerConnection::close() {
    // Makes repeated calls harmless: a close after an error and the one in the destructor log a
    // single disconnection.
    if (!connected_) return;
    socket_.close();
    connected_ = false;
    log_info("Disconnected from " + address_.to_string());
}

int ServerConnection::last_error() const {
    return connected_ && socket_.last_error() == 0 ? 0 : 1;
}

bool ServerConnection::is_readable() {
    if (socket_.is_readable()) return true;
    // An idle socket may answer with a time-out. That error is cleared, or last_error would give 1
    // for a connection that merely has nothing waiting; other errors stay.
    if (socket_.last_error() == kErrorTimedOut) socket_.set_error(0);
    return false;
}

}  // namespace kelp
