// Where a request handler hands a request for an ftp URL: the gateway to the FTP server.
#pragma once

#include <memory>
#include <string>

#include "foundation/http/http_request.h"
#include "foundation/http/http_response.h"
#include "foundation/streams/stream.h"

namespace kelp {

// The default reaches no FTP server: every request gets 404. The HTTP-to-FTP gateway
// replaces it.
class FtpGateway {
public:
    FtpGateway() = default;
    virtual ~FtpGateway();
    FtpGateway(const FtpGateway&) = delete;
    FtpGateway& operator=(const FtpGateway&) = delete;

    // Fills the response head (status 200 with its headers, 401 with a challenge, or an
    // error status with "X-FTP-Error") and answers the body of a 200 response. user: the
    // proxy user of the connection; folder_icon_url: the image that directory pages show.
    virtual std::unique_ptr<Stream> open(const HttpRequest& request, const std::string& user,
                                         const std::string& folder_icon_url, HttpResponse& response);
};

}  // namespace kelp
