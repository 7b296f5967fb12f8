// The upstream side of one request handler: a stream over the handler's current server
// connection that chooses, for each request, which connection serves it: the one in
// hand, one through the upstream proxies that the mappings allow (pooled, then new), or
// the origin server itself (pooled, then new).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "engine/upstream/connection_pool.h"
#include "engine/upstream/route_choice.h"
#include "engine/upstream/server_connection.h"
#include "foundation/net/host_port.h"
#include "foundation/streams/stream.h"

namespace kelp {

// The code of last_error while the stream has no connection.
inline constexpr int kNoServerConnection = 666;

// Used on its handler's worker thread only.
class ServerStream : public Stream {
public:
    // Null: the process-wide pool, and the process-wide route choice of the moment.
    explicit ServerStream(ConnectionPool* pool = nullptr, RouteChoice* routes = nullptr);
    // Releases the current connection.
    ~ServerStream() override;

    // Makes a connection to the origin server target current for user (the proxy login
    // name, or empty). Afterwards there is a current connection, connected or not, also
    // when the answer is false.
    bool connect(const HostPort& target, const std::string& user);
    // Hands the current connection to the pool, closed first unless keep is set.
    void release();
    // Keep is set and the current connection is open with nothing waiting on it.
    bool can_reuse();

    // Forwarded to the current connection; 0 when there is none. A read that gets nothing
    // (the end of the stream or an error) clears keep.
    std::size_t read(void* buffer, std::size_t n) override;
    std::size_t write(const void* data, std::size_t n) override;
    // Closes the current connection, which stays current.
    void close() override;
    // The current connection's; kNoServerConnection when there is none.
    int last_error() const override;

    ServerConnection* current() const { return current_.get(); }
    // Whether the current connection may go back to the pool after the transaction. The
    // handler sets it from each server response's keep-alive rule and clears it when a
    // response body ends in an error.
    bool keep() const { return keep_; }
    void set_keep(bool keep) { keep_ = keep; }
    // A descriptor whose hang-up ends every wait of the current connection (the handler's
    // client); a connection given to the pool no longer watches it.
    void set_hangup_watch(int descriptor) { watch_ = descriptor; }
    // The current connection leads to an upstream proxy (requests then carry absolute URLs).
    bool via_proxy() const { return via_proxy_; }

private:
    ConnectionPool& pool() const;
    RouteChoice& routes() const;
    // Makes a new connection current, watching the client.
    ServerConnection& make_current();
    // Makes a pooled connection current when the pool holds one to address for user.
    bool take_pooled(const HostPort& address, const HostPort& target, const std::string& user);

    ConnectionPool* pool_;
    RouteChoice* routes_;
    std::unique_ptr<ServerConnection> current_;
    bool keep_ = false;
    bool via_proxy_ = false;
    int watch_ = -1;
};

}  // namespace kelp
