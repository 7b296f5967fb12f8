/*
 * Serves one FTP request as an HTTP response. The constructor settles everything: it splits the
 * path, takes the login, gets a client, starts a retrieve or a listing and writes the response
 * head, which no later call touches. read() then hands out bytes of the data connection while the
 * client has one, and otherwise page pieces made from entries_. The destructor offers the client
 * to the pool; failure paths disconnect it first, so that the pool deletes it.
 */
#include "engine/ftp/ftp_gateway_stream.h"

#include <algorithm>
#include <cstring>

#include "engine/ftp/ftp_listing_page.h"
#include "engine/ftp/line_protocol_client.h"
#include "foundation/http/http_status.h"
#include "foundation/log/log.h"
#include "foundation/security/credential_masking.h"
#include "foundation/text/base64.h"
#include "foundation/text/numbers.h"
#include "foundation/text/strings.h"

namespace kelp {

namespace {

constexpr int kFtpPort = 21;
constexpr std::string_view kErrorHeader = "X-FTP-Error";

// Replies to RETR that say the path is not there, so that no listing is tried.
bool says_missing(const std::string& reply) {
    // The cut-off "no such f" covers "No such file" as well as "No such folder".
    return contains_ignore_case(reply, "not exist") || contains_ignore_case(reply, "no such f");
}

}  // namespace

FtpGatewayStream::FtpGatewayStream(const HttpRequest& request, const std::string& user,
                                   const std::string& icon_url, HttpResponse& response,
                                   FtpConnectionPool& pool)
    : pool_(pool),
      url_(request.url()),
      user_(user),
      icon_url_(icon_url),
      response_(response),
      head_only_(equals_ignore_case(request.method(), "HEAD")) {
    server_ = HostPort(url_.host(), url_.port() > 0 ? url_.port() : kFtpPort);
    response_.clear_headers();
    response_.set_version(HttpVersion{1, 1});
    response_.set_status(200);
    response_.set_reason(status_reason(200));
    fill_response(request);
}

FtpGatewayStream::~FtpGatewayStream() { pool_.put(std::move(client_)); }

void FtpGatewayStream::take_login(const HttpRequest& request) {
    ftp_user_ = url_.user();
    ftp_password_ = url_.password();
    const std::string authorization = request.header("Authorization");
    const std::size_t space = authorization.find(' ');
    // Without a usable Basic header the login of the URL stays; with one, both user and password
    // are replaced.
    if (space == std::string::npos || !equals_ignore_case(authorization.substr(0, space), "basic")) return;
    const std::string decoded = base64_decode(trim(authorization.substr(space + 1)));
    // Split at the first colon, so a password may hold colons: "ann:a:b" is user "ann" with
    // password "a:b".
    const std::size_t colon = decoded.find(':');
    if (colon == std::string::npos) return;
    ftp_user_ = decoded.substr(0, colon);
    ftp_password_ = decoded.substr(colon + 1);
}

void FtpGatewayStream::fill_response(const HttpRequest& request) {
    path_ = url_.path();
    // Only one slash goes: "/pub/a.txt" becomes "pub/a.txt", relative to the login directory,
    // while "//etc" becomes the absolute "/etc".
    if (!path_.empty() && path_[0] == '/') path_.erase(0, 1);
    if (!path_.empty() && path_.back() == '/') {
        path_.pop_back();
        directory_ = true;
    }
    if (path_.empty()) {
        path_ = ".";
        directory_ = true;
    }
    take_login(request);
    // A line break would end the command early and let the rest go to the server as
    // a command of its own.
    if (has_line_break_or_nul(path_) || has_line_break_or_nul(ftp_user_) ||
        has_line_break_or_nul(ftp_password_)) {
        fail("Invalid character in the FTP path or login");
        return;
    }
    if (!open_client()) return;

    // What the client knows of the path outweighs the guess from the trailing slash.
    if (const PooledFtpClient::PathType known = client_->path_type(path_); known != PooledFtpClient::Unknown)
        directory_ = known == PooledFtpClient::Directory;
    bool started = false;
    if (directory_) {
        started = start_listing(false) || start_file(true);
    } else {
        started = start_file(false);
        // A reply such as "Not a plain file" leads on to a listing. One that says the path is
        // missing ends the attempt, and error_result falls back on that reply when the client has
        // no error text.
        if (!started && !says_missing(client_->reply_text())) started = start_listing(true);
    }
    if (!started) {
        error_result();
        client_->disconnect();
    }
}

bool FtpGatewayStream::open_client() {
    client_ = pool_.get(server_, user_, ftp_user_, ftp_password_);
    if (client_) {
        log_debug("Reusing current connection to " + server_.to_string());
        // An error left from the client's previous request could otherwise be reported as one of
        // this request.
        client_->clear_error();
        return true;
    }
    client_ = std::make_unique<PooledFtpClient>(server_, user_);
    if (!client_->connect(server_)) {
        error_result();
        client_->disconnect();
        return false;
    }
    if (!client_->login(ftp_user_, ftp_password_)) {
        // A refused login becomes a 401 challenge, so that a browser asks for a name and password;
        // a failed connect stays a 500.
        login_result();
        client_->disconnect();
        return false;
    }
    return true;
}

void FtpGatewayStream::fail(const std::string& text) {
    response_.set_status(500);
    response_.set_header(kErrorHeader, text);
}

void FtpGatewayStream::error_result() {
    std::string text = client_->error_text();
    if (text.empty())
        text = client_->reply_text().empty() ? "Unknown FTP error" : "FTP error: " + client_->reply_text();
    fail(text);
}

void FtpGatewayStream::login_result() {
    response_.set_status(401);
    response_.set_header("Content-Length", "0");
    response_.set_header("WWW-Authenticate", "Basic realm=\"ftp://" + server_.to_string() + "\"");
}

bool FtpGatewayStream::start_file(bool report) {
    if (!client_->retrieve(path_, report)) return false;
    // The length is not determined beforehand, so the body is announced as chunked; Content-Length
    // must not stand beside that.
    response_.set_header("Transfer-Encoding", "Chunked");
    response_.remove_header("Content-Length");
    return true;
}

bool FtpGatewayStream::start_listing(bool report) {
    if (!client_->list(path_, report)) return false;
    entries_.clear();
    FtpDirEntry entry;
    while (client_->next_entry(entry)) entries_.push_back(std::move(entry));

    // The page's length, counted row by row without keeping the rows.
    const std::string head =
        listing_page_head(without_url_logins(url_.to_text())) + listing_parent_row(path_);
    // next_page_piece later makes the same rows again with the same arguments. The two must stay
    // in step: one byte more or less there and the body no longer fits the announced
    // Content-Length.
    std::uint64_t length = head.size() + listing_page_tail().size();
    for (const FtpDirEntry& row : entries_) length += listing_entry_row(row, path_, icon_url_).size();
    page_ = head;
    position_ = 0;
    next_row_ = 0;
    page_ended_ = false;
    response_.set_header("Content-Length", format_long(static_cast<long>(length)));
    response_.remove_header("Transfer-Encoding");
    return true;
}

bool FtpGatewayStream::next_page_piece() {
    if (page_ended_) return false;
    page_.clear();
    position_ = 0;
    while (next_row_ < entries_.size() && page_.size() < kPagePiece)
        page_ += listing_entry_row(entries_[next_row_++], path_, icon_url_);
    // Rows are never split, so a piece can run past kPagePiece by part of a row. When the last row
    // fills the piece, the closing lines wait for the next call, which then adds them alone.
    if (next_row_ == entries_.size() && page_.size() < kPagePiece) {
        page_ += listing_page_tail();
        page_ended_ = true;
        entries_.clear();
        entries_.shrink_to_fit();
    }
    return !page_.empty();
}

std::size_t FtpGatewayStream::read(void* buffer, std::size_t n) {
    if (head_only_) return 0;
    if (client_ && client_->has_data()) return client_->read(buffer, n);
    if (n == 0) return 0;
    // Without a started listing page_ is empty and page_ended_ still true, so a failed request and
    // a finished file both end here with 0.
    if (position_ == page_.size() && !next_page_piece()) return 0;
    const std::size_t count = std::min(n, page_.size() - position_);
    std::memcpy(buffer, page_.data() + position_, count);
    position_ += count;
    return count;
}

int FtpGatewayStream::last_error() const { return client_ ? client_->last_error() : 0; }

std::string FtpGatewayStream::error_text(int code) const {
    return client_ ? client_->error_text(code) : std::string();
}

}  // namespace kelp
