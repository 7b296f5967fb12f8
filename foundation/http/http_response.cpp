/*
 * Turns a status line into version, code and reason and back, and decides how the body ends. The
 * status and the framing headers together answer whether a body exists and whether its length is
 * known; keep-alive and the assumed length build on that answer. The body reader and writer also
 * need the request, since a reply to HEAD has no body whatever its headers say.
 */
#include "foundation/http/http_response.h"

#include "foundation/http/body_writer.h"
#include "foundation/http/http_request.h"
#include "foundation/http/http_status.h"
#include "foundation/http/length_limited_reader.h"
#include "foundation/text/strings.h"

namespace kelp {

HttpResponse::~HttpResponse() = default;

std::string HttpResponse::first_line() const {
    // Always three digits, as the status was read.
    std::string code = std::to_string(status_);
    // Pads on the left, so 7 is written as "007"; a negative code is left as it is.
    if (status_ >= 0 && code.size() < 3) code.insert(0, 3 - code.size(), '0');
    return version_.to_text() + " " + code + " " + reason_;
}

bool HttpResponse::parse_first_line(std::string_view line) {
    if (line.empty()) {
        version_ = HttpVersion{0, 9};
        status_ = 200;
        reason_.clear();
        return true;
    }
    // Cleared first, so a line refused for lack of a blank leaves status 0 and no reason from an
    // earlier head.
    status_ = 0;
    reason_.clear();
    const std::size_t first = line.find(' ');
    version_ = HttpVersion::from_field(line.substr(0, first));
    if (first == std::string_view::npos) return false;
    const std::size_t second = line.find(' ', first + 1);
    // In "HTTP/1.1 404 Not Found" the blanks are at 8 and 12, so the code is the 3 characters from
    // 9 and the reason starts at 13. Without a second blank the code runs to the end of the line.
    const std::string_view code = line.substr(first + 1, second == std::string_view::npos
                                                             ? std::string_view::npos
                                                             : second - first - 1);
    if (second != std::string_view::npos) reason_ = line.substr(second + 1);
    if (code.size() != 3 || !is_digit(code[0]) || !is_digit(code[1]) || !is_digit(code[2]))
        return false;
    status_ = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    return true;
}

bool HttpResponse::keep_alive() const { return HttpMessage::keep_alive() && length_known(); }

void HttpResponse::set_status(int code) {
    // Setting the same code again must not replace a reason that came from the server or from
    // set_reason.
    if (code == status_) return;
    status_ = code;
    reason_ = status_reason(code);
}

bool status_allows_body(const HttpResponse& response) {
    const int status = response.status();
    return status >= 200 && status != 204 && status != 304;
}

bool HttpResponse::has_body(const HttpRequest& request) const {
    return request.method() != "HEAD" && status_allows_body(*this);
}

bool HttpResponse::length_known() const {
    if (!status_allows_body(*this)) return true;
    // A coding other than chunked leaves the body running until the connection closes.
    return !header("Content-Length").empty() || header_starts_with("Transfer-Encoding", "chunked");
}

bool HttpResponse::keep_alive_without_length() const {
    return HttpMessage::keep_alive() && !length_known();
}

std::int64_t HttpResponse::default_body_length() const {
    // keep_alive already demands a known length, so a 404 with neither Content-Length nor chunked
    // coding gets -1 here and is read until the connection closes.
    if (!keep_alive() || status_ == 200) return -1;
    return header("Content-Type").empty() ? 0 : -1;
}

bool HttpResponse::check_framing() {
    // Dropped before the base check, so a malformed or contradictory length beside a chunked body
    // does not refuse the head.
    if (header_starts_with("Transfer-Encoding", "chunked")) remove_header("Content-Length");
    return HttpMessage::check_framing();
}

std::unique_ptr<Stream> HttpResponse::body_reader(Stream& connection,
                                                  const HttpRequest& request) const {
    // A limit of 0 ends the body at once without touching the connection, whose next bytes belong
    // to the following response.
    if (!has_body(request)) return std::make_unique<LengthLimitedReader>(connection, 0);
    return stack_body_reader(connection, content_length(default_body_length()));
}

std::unique_ptr<BodyWriter> HttpResponse::body_writer(Stream& connection,
                                                  const HttpRequest& request) const {
    if (has_body(request)) return HttpMessage::body_writer(connection);
    return std::make_unique<BodyWriter>(connection);
}

}  // namespace kelp
