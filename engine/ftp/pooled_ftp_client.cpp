/*
 * Extends the FTP client with what pooling needs: sockets opened on behalf of a proxy user, the
 * login kept for later comparison, and a map from path to type. Retrievals, listings and listing
 * entries run in the base class first, and their outcome then updates the map. A failure drops the
 * path's record, so a stale type does not outlive it.
 */
#include "engine/ftp/pooled_ftp_client.h"

#include <utility>

#include "engine/upstream/server_connection.h"

namespace kelp {

PooledFtpClient::PooledFtpClient(HostPort server, std::string user)
    : server_(std::move(server)), user_(std::move(user)) {}

std::unique_ptr<Stream> PooledFtpClient::open_socket(const HostPort& address, HostPort& peer) {
    auto connection = std::make_unique<ServerConnection>();
    if (!connection->connect(address, server_, user_)) return nullptr;
    // Sending again on a new connection, as HTTP requests may, would skip the greeting
    // that every FTP connection begins with.
    connection->set_fresh(false);
    peer = connection->peer_address();
    return connection;
}

bool PooledFtpClient::login(const std::string& user, const std::string& password) {
    // Kept before the attempt, so the values are there whatever the login returns.
    ftp_user_ = user;
    ftp_password_ = password;
    return FtpClient::login(user, password);
}

bool PooledFtpClient::retrieve(const std::string& path, bool report) {
    const bool started = FtpClient::retrieve(path, report);
    if (started)
        remember(path, File);
    else
        forget(path);
    return started;
}

bool PooledFtpClient::list(const std::string& path, bool report) {
    const bool listed = FtpClient::list(path, report);
    if (listed)
        remember(path, Directory);
    else
        forget(path);
    return listed;
}

bool PooledFtpClient::next_entry(FtpDirEntry& out) {
    if (!FtpClient::next_entry(out)) return false;
    if (out.kind == FtpDirEntry::Other)
        forget(out.path);
    else
        remember(out.path, static_cast<PathType>(out.kind));
    return true;
}

PooledFtpClient::PathType PooledFtpClient::path_type(const std::string& path) const {
    const auto found = path_types_.find(path);
    return found == path_types_.end() ? Unknown : found->second;
}

void PooledFtpClient::remember(const std::string& path, PathType type) {
    const auto found = path_types_.find(path);
    if (found != path_types_.end()) {
        // The path is already counted, so a change of type leaves the byte total alone.
        found->second = type;
        return;
    }
    // The path "/pub" costs 4 + 64 = 68 bytes. If the sum would pass the limit, the whole map is
    // emptied before the new path goes in.
    const std::size_t cost = path.size() + kRecordBytes;
    if (remembered_bytes_ + cost > kMaxRememberedBytes) {
        path_types_.clear();
        remembered_bytes_ = 0;
    }
    path_types_.emplace(path, type);
    remembered_bytes_ += cost;
}

void PooledFtpClient::forget(const std::string& path) {
    const auto found = path_types_.find(path);
    if (found == path_types_.end()) return;
    // Subtracts exactly what remember() added, and does so before the erase, which invalidates the
    // iterator.
    remembered_bytes_ -= found->first.size() + kRecordBytes;
    path_types_.erase(found);
}

}  // namespace kelp
