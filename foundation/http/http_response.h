// An HTTP response head: the status code and reason, and the rules that frame the
// body and decide whether the connection stays open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/http/http_message.h"

namespace kelp {

class HttpRequest;

class HttpResponse : public HttpMessage {
public:
    HttpResponse() = default;
    ~HttpResponse() override;

    // version, " ", status, " ", reason (the second blank also without a reason).
    std::string first_line() const override;
    // An empty line (a response without status line) is HTTP/0.9 200. Otherwise the
    // version, the status of exactly three digits and the rest of the line after the
    // second blank as the reason; false for any other status field.
    bool parse_first_line(std::string_view line) override;
    // The base rule, and a body length that does not depend on the connection closing.
    bool keep_alive() const override;

    int status() const { return status_; }
    // A code other than the current one also takes its standard reason; the same code
    // again changes nothing.
    void set_status(int code);
    const std::string& reason() const { return reason_; }
    void set_reason(std::string_view reason) { reason_ = reason; }

    // The request's method is not "HEAD" and the status allows a body.
    bool has_body(const HttpRequest& request) const;
    // No body is allowed, or Content-Length is given, or the body is chunked.
    bool length_known() const;
    bool keep_alive_without_length() const;
    // The length assumed without Content-Length: -1 (up to the end of the connection)
    // when the connection is not kept or the status is 200, else 0 without
    // Content-Type and -1 with it.
    std::int64_t default_body_length() const;

    // The response body over the borrowed server stream, decoded like a request body;
    // a response without body (to HEAD, 1xx, 204, 304) reads nothing.
    std::unique_ptr<Stream> body_reader(Stream& connection, const HttpRequest& request) const;
    // The message's body writer when the response has a body, else a plain one.
    std::unique_ptr<BodyWriter> body_writer(Stream& connection, const HttpRequest& request) const;
    using HttpMessage::body_writer;

protected:
    // The Content-Length rules; a chunked body drops a Content-Length beside it.
    bool check_framing() override;

private:
    int status_ = 200;
    std::string reason_;
};

// The status is at least 200 and neither 204 nor 304.
bool status_allows_body(const HttpResponse& response);

}  // namespace kelp
