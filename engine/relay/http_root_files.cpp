/*
 * Finds the file of the HTTP root directory that a request names and sends it as a response.
 * find_http_root_file checks the request and answers a resolved path, or an empty one for a
 * refusal; send_local_file takes that path, writes the head and then copies the file through a
 * writer that suits the client's version.
 */
#include "engine/relay/http_root_files.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

#include "engine/relay/response_relay.h"
#include "foundation/files/file_stream.h"
#include "foundation/files/files.h"
#include "foundation/files/paths.h"
#include "foundation/http/body_writer.h"
#include "foundation/http/chunked_writer.h"
#include "foundation/http/content_type.h"
#include "foundation/http/http_status.h"
#include "foundation/streams/stream_copy.h"

namespace kelp {

namespace {

constexpr std::string_view kIndexFile = "index.html";

// The path with every symbolic link and "." resolved; empty when it does not exist.
std::string real_path(const std::string& path) {
    char resolved[PATH_MAX];
    if (path.empty() || ::realpath(path.c_str(), resolved) == nullptr) return {};
    return resolved;
}

// Looks for the characters anywhere, not for whole path segments, so a plain name such as
// "/a..b.html" is refused too.
bool may_reach_outside(std::string_view url_path) {
    return url_path.find("..") != std::string_view::npos ||
           url_path.find('\0') != std::string_view::npos ||
           url_path.find('\\') != std::string_view::npos;
}

}  // namespace

std::string find_http_root_file(std::string_view root_dir, std::string_view local_path,
                                std::string_view url_path) {
    if (local_path.empty() || may_reach_outside(url_path) ||
        local_path.find('\0') != std::string_view::npos)
        return {};
    std::string path(local_path);
    if (!file_exists(path)) {
        // Only a trailing '/' asks for the index: "docs/" becomes "docs/index.html", while a
        // missing "docs" is answered with nothing.
        if (!path.ends_with('/')) return {};
        path = join_path(path, kIndexFile);
        if (!file_exists(path)) return {};
    }
    std::string root = real_path(std::string(root_dir));
    const std::string file = real_path(path);
    if (root.empty() || file.empty()) return {};
    // The closing '/' makes the prefix end at a folder name: the root "/srv/www" must not match
    // "/srv/www2/a.html".
    if (!root.ends_with('/')) root += '/';
    if (!file.starts_with(root)) return {};
    return file;
}

LocalFileResult send_local_file(const std::string& path, const HttpRequest& request,
                                HttpResponse& response, ResponseClient& client) {
    FileStream file(path, kModeRead);
    // Checked before the response is touched, so the caller can still send an error page.
    if (!file.is_open()) return LocalFileResult::cannot_open;

    response.clear_headers();
    response.set_version(HttpVersion{1, 1});
    response.set_status(200);
    response.set_reason(status_reason(200));
    const bool body = request.method() != "HEAD";
    const bool chunked = request.version().compare(HttpVersion{1, 1}) >= 0;
    if (body && chunked) response.set_header("Transfer-Encoding", "Chunked");
    // Without chunks the end of the connection marks the end of the body, and this must be settled
    // before the head is sent.
    if (!chunked) client.set_keep_alive(false);
    const std::string mime = mime_type_from_path(path);
    if (!mime.empty()) response.set_header("Content-Type", mime);

    if (!client.send_head(response)) return LocalFileResult::failed;
    if (!body) return LocalFileResult::sent;
    std::unique_ptr<BodyWriter> writer;
    if (chunked)
        writer = std::make_unique<ChunkedWriter>(client.writer());
    else
        writer = std::make_unique<BodyWriter>(client.writer());
    const bool copied = copy_stream(file, *writer, std::numeric_limits<std::uint64_t>::max());
    // finish() runs only after a complete copy, so a file that broke off counts as failed and is
    // not closed as a whole body.
    return copied && writer->finish() ? LocalFileResult::sent : LocalFileResult::failed;
}

}  // namespace kelp
