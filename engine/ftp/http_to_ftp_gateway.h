// The gateway of ftp URLs: each request is served by an FtpGatewayStream over a client
// of the FTP connection pool.
#pragma once

#include "engine/ftp/ftp_connection_pool.h"
#include "engine/ftp/ftp_gateway.h"

namespace kelp {

class HttpToFtpGateway : public FtpGateway {
public:
    // Null: the process-wide pool.
    explicit HttpToFtpGateway(FtpConnectionPool* pool = nullptr) : pool_(pool) {}

    // The gateway stream for a 200 response; for any other status the stream has gone
    // already, its client back in the pool.
    std::unique_ptr<Stream> open(const HttpRequest& request, const std::string& user,
                                 const std::string& folder_icon_url, HttpResponse& response) override;

private:
    FtpConnectionPool* pool_;
};

}  // namespace kelp
