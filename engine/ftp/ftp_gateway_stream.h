// One request for an ftp URL through the gateway: on construction it logs in (or takes a
// logged-in client from the pool), decides whether the path is a file or a directory and
// fills the response head; the body is then read from the stream: the file's bytes from
// its data connection, or the HTML page of the directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/ftp/ftp_connection_pool.h"
#include "engine/ftp/ftp_dir_entry.h"
#include "engine/ftp/pooled_ftp_client.h"
#include "foundation/http/http_request.h"
#include "foundation/http/http_response.h"
#include "foundation/net/host_port.h"
#include "foundation/streams/stream.h"
#include "foundation/url/url.h"

namespace kelp {

class FtpGatewayStream : public Stream {
public:
    // How much of the listing page is made at a time.
    static constexpr std::size_t kPagePiece = 16 * 1024;

    // user: the proxy user of the connection. icon_url: the folder icon of listings
    // (empty: none). The response gets status 200 with its headers, 401 with a Basic
    // challenge, or 500 with the reason in "X-FTP-Error".
    FtpGatewayStream(const HttpRequest& request, const std::string& user, const std::string& icon_url,
                     HttpResponse& response, FtpConnectionPool& pool = ftp_connection_pool());
    // Gives the client back to the pool.
    ~FtpGatewayStream() override;

    // While the file's data connection is open, its bytes; otherwise the listing page.
    // Nothing for a HEAD request.
    std::size_t read(void* buffer, std::size_t n) override;
    // A transfer that broke off is an error, so that the body is not taken as whole.
    int last_error() const override;
    std::string error_text(int code) const override;

private:
    void fill_response(const HttpRequest& request);
    // The login of the request, from the URL or an "Authorization: Basic" header.
    void take_login(const HttpRequest& request);
    bool open_client();
    void fail(const std::string& text);
    void error_result();
    void login_result();
    bool start_file(bool report);
    bool start_listing(bool report);
    // The next piece of the listing page into page_; false at its end.
    bool next_page_piece();

    FtpConnectionPool& pool_;
    Url url_;
    HostPort server_;
    std::string user_;
    std::string icon_url_;
    HttpResponse& response_;
    // A HEAD request: the head tells what a GET would bring, and no body follows.
    bool head_only_;
    std::unique_ptr<PooledFtpClient> client_;
    std::string ftp_user_;
    std::string ftp_password_;
    std::string path_;
    bool directory_ = false;
    // The listing page: made piece by piece from the entries, so that a long listing is
    // never held twice.
    std::vector<FtpDirEntry> entries_;
    std::size_t next_row_ = 0;
    bool page_ended_ = true;
    std::string page_;
    std::size_t position_ = 0;
};

}  // namespace kelp
