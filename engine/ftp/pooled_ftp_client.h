// The FTP client that the gateway keeps in its pool: its sockets are server connections
// (the server time-out, traffic counted for the FTP server's host and the user), and it
// remembers which paths turned out to be files and which directories.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "engine/ftp/ftp_client.h"
#include "foundation/net/host_port.h"

namespace kelp {

class PooledFtpClient : public FtpClient {
public:
    enum PathType : int { Unknown = 0, File = 1, Directory = 2, Link = 3 };

    // The remembered paths are a cache: past this many bytes (each path, and the room of
    // its record) it starts afresh, so that no listing makes an idle client big.
    static constexpr std::size_t kMaxRememberedBytes = 256 * 1024;
    static constexpr std::size_t kRecordBytes = 64;

    // Not connected yet; user: the proxy user it serves.
    PooledFtpClient(HostPort server, std::string user);

    std::unique_ptr<Stream> open_socket(const HostPort& address, HostPort& peer) override;
    bool login(const std::string& user, const std::string& password) override;
    bool retrieve(const std::string& path, bool report) override;
    bool list(const std::string& path, bool report) override;
    bool next_entry(FtpDirEntry& out) override;

    PathType path_type(const std::string& path) const;

    const HostPort& server() const { return server_; }
    const std::string& user() const { return user_; }
    // The login as the request gave it (empty for anonymous).
    const std::string& ftp_user() const { return ftp_user_; }
    const std::string& ftp_password() const { return ftp_password_; }
    std::uint32_t pool_tick() const { return pool_tick_; }
    void set_pool_tick(std::uint32_t tick) { pool_tick_ = tick; }

private:
    void remember(const std::string& path, PathType type);
    void forget(const std::string& path);

    HostPort server_;
    std::string user_;
    std::string ftp_user_;
    std::string ftp_password_;
    std::uint32_t pool_tick_ = 0;
    std::unordered_map<std::string, PathType> path_types_;
    std::size_t remembered_bytes_ = 0;
};

}  // namespace kelp
