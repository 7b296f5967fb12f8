/*
 * Serves an ftp URL by constructing a stream that reports its outcome in the response, so the
 * status can be judged only after construction, and only 200 hands the stream out.
 */
#include "engine/ftp/http_to_ftp_gateway.h"

#include "engine/ftp/ftp_gateway_stream.h"

namespace kelp {

std::unique_ptr<Stream> HttpToFtpGateway::open(const HttpRequest& request, const std::string& user,
                                               const std::string& folder_icon_url, HttpResponse& response) {
    auto stream = std::make_unique<FtpGatewayStream>(request, user, folder_icon_url, response,
                                                     pool_ ? *pool_ : ftp_connection_pool());
    if (response.status() != 200) return nullptr;
    return stream;
}

}  // namespace kelp
