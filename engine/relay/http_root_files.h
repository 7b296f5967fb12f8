// The files of the HTTP root directory, served to requests addressed to the proxy that
// name no page of its own.
#pragma once

#include <string>
#include <string_view>

#include "engine/relay/response_client.h"
#include "foundation/http/http_request.h"
#include "foundation/http/http_response.h"

namespace kelp {

// The file that a request names: local_path is the URL's path joined to the root (a path
// ending in '/' stands for the index.html of that folder), url_path the URL's decoded path.
// Empty when there is no such file, and when the request could reach outside the root: a
// URL path holding "..", NUL or '\', or a file whose real path (symbolic links resolved)
// does not lie inside the root's real path. Else the file's real path.
std::string find_http_root_file(std::string_view root_dir, std::string_view local_path,
                                std::string_view url_path);

enum class LocalFileResult { sent, cannot_open, failed };

// Sends the file as a 200 response: "Content-Type" by its extension when it has a known
// one, the body chunked for a client of HTTP/1.1 and running to the end of the connection
// (not kept) for an older one; a HEAD request gets the head alone. The response member is
// cleared first. cannot_open when the file cannot be read (nothing was sent).
LocalFileResult send_local_file(const std::string& path, const HttpRequest& request,
                                HttpResponse& response, ResponseClient& client);

}  // namespace kelp
