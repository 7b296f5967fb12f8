/*
 * Finds a connection for each request and then passes reads and writes to it. The connection in
 * hand is tried first, then pooled ones, then new ones, with the offered proxies going before the
 * origin server. The keep flag decides at release whether the pool is handed the connection as it
 * stands or closed.
 */
#include "engine/upstream/server_stream.h"

#include <utility>
#include <vector>

#include "foundation/log/log.h"
#include "foundation/url/url.h"

namespace kelp {

ServerStream::ServerStream(ConnectionPool* pool, RouteChoice* routes)
    : pool_(pool), routes_(routes) {}

ServerStream::~ServerStream() { release(); }

ConnectionPool& ServerStream::pool() const { return pool_ ? *pool_ : http_connection_pool(); }

RouteChoice& ServerStream::routes() const { return routes_ ? *routes_ : route_choice(); }

bool ServerStream::can_reuse() {
    // Something readable before a request is sent is the end of the stream or stray data that
    // would be taken for the answer, so such a connection is not reused.
    return keep_ && current_ && current_->connected() && !current_->is_readable();
}

void ServerStream::release() {
    if (!current_) return;
    if (!keep_) current_->close();
    // The watch comes off before the pool gets the connection, so that this client's hang-up
    // cannot end the waits of its next holder.
    current_->set_hangup_watch(-1);
    pool().put(std::move(current_));
    current_.reset();
    keep_ = false;
}

bool ServerStream::take_pooled(const HostPort& address, const HostPort& target,
                               const std::string& user) {
    std::unique_ptr<ServerConnection> pooled = pool().get(address, user);
    if (!pooled) return false;
    current_ = std::move(pooled);
    current_->set_hangup_watch(watch_);
    // A pooled connection to a proxy may have served another origin; this moves its traffic
    // account to the new target.
    current_->reassign(address, target, user);
    log_debug("Reusing pooled connection to " + address.to_string());
    keep_ = true;
    return true;
}

ServerConnection& ServerStream::make_current() {
    current_ = std::make_unique<ServerConnection>();
    current_->set_hangup_watch(watch_);
    return *current_;
}

bool ServerStream::connect(const HostPort& target, const std::string& user) {
    // The routes are not asked here, so via_proxy_ stays as the earlier choice left it.
    if (can_reuse() && current_->server() == target) {
        // Same socket; the traffic from here on counts for this request's user.
        current_->reassign(current_->address(), target, user);
        log_debug("Reusing current connection to " + current_->address().to_string());
        return true;
    }

    via_proxy_ = false;
    bool direct = true;
    std::vector<HostPort> proxies;
    // One reference for the whole call sends the results to the same choice that offered the
    // proxies.
    RouteChoice& choice = routes();
    if (choice.forwarding_enabled()) {
        const Url url("http://" + target.to_string() + "/");
        if (choice.select(url, proxies, direct) && !proxies.empty()) {
            via_proxy_ = true;
            if (can_reuse()) {
                for (const HostPort& proxy : proxies) {
                    if (current_->reassign(proxy, target, user)) {
                        log_debug("Reusing current connection to " + proxy.to_string());
                        return true;
                    }
                }
            }
        }
    }

    release();

    if (via_proxy_) {
        // All proxies are looked up in the pool before a new connection is opened, so an idle one
        // to the second proxy wins over connecting to the first.
        for (const HostPort& proxy : proxies)
            if (take_pooled(proxy, target, user)) return true;
        for (std::size_t i = 0; i < proxies.size(); ++i) {
            if (make_current().connect(proxies[i], target, user)) {
                choice.report_result(proxies[i], +1);
                return true;
            }
            choice.report_result(proxies[i], -1);
            // The last failed connection stays current for the caller to report on.
            if (i + 1 < proxies.size()) current_.reset();
        }
        if (!direct) return false;
        current_.reset();
        via_proxy_ = false;
    }

    if (take_pooled(target, target, user)) return true;
    return make_current().connect(target, target, user);
}

std::size_t ServerStream::read(void* buffer, std::size_t n) {
    if (!current_) return 0;
    const std::size_t got = current_->read(buffer, n);
    // Asking for no bytes gives 0 without meaning the end, so such a read leaves keep_ alone.
    if (got == 0 && n > 0) keep_ = false;
    return got;
}

std::size_t ServerStream::write(const void* data, std::size_t n) {
    return current_ ? current_->write(data, n) : 0;
}

void ServerStream::close() {
    if (current_) current_->close();
}

int ServerStream::last_error() const {
    return current_ ? current_->last_error() : kNoServerConnection;
}

}  // namespace kelp
