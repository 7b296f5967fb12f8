/*
 * Answers each request with a bare 404 head and no body stream, whatever the request and the other
 * arguments say.
 */
#include "engine/ftp/ftp_gateway.h"

namespace kelp {

FtpGateway::~FtpGateway() = default;

std::unique_ptr<Stream> FtpGateway::open(const HttpRequest&, const std::string&, const std::string&,
                                         HttpResponse& response) {
    response.clear_headers();
    response.set_version(HttpVersion{1, 1});
    response.set_status(404);
    return nullptr;
}

}  // namespace kelp
