// An HTTP request head: the method, the request target exactly as received and the
// URL parsed from it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "foundation/http/http_message.h"
#include "foundation/url/url.h"

namespace kelp {

class HttpRequest : public HttpMessage {
public:
    HttpRequest() = default;
    ~HttpRequest() override;

    // method, " ", target as stored, " ", version.
    std::string first_line() const override;
    // Fields split at every blank: the method, the target, the version; fields after
    // these are ignored, a missing version is 0.0. The URL is parsed from the target; a
    // target that begins with '/' is a path (also "//x", which names no host).
    bool parse_first_line(std::string_view line) override;

    std::string method() const { return method_; }
    void set_method(std::string_view method) { method_ = method; }
    // The target text as received (or as last set).
    std::string url_text() const { return target_; }
    // Replaces the target text and the URL parsed from it.
    void set_target(std::string_view target);
    const Url& url() const { return url_; }
    Url& url() { return url_; }
    // The head carried both Transfer-Encoding and Content-Length. The body is read by
    // the first and the second was dropped; a reader that took the length would see
    // another request in the body, so the connection carries no further request.
    bool framed_twice() const { return framed_twice_; }

    // The request body over the borrowed client stream: chunked when
    // Transfer-Encoding says so, else Content-Length bytes (none without it), with
    // gzip and deflate content decoded; deleting it deletes every layer above the
    // client stream.
    std::unique_ptr<Stream> body_reader(Stream& connection) const;

protected:
    bool is_request() const override { return true; }
    // Transfer-Encoding must be exactly "chunked", and a Content-Length beside it is
    // dropped (framed_twice); then the Content-Length rules.
    bool check_framing() override;

private:
    std::string method_;
    std::string target_;
    Url url_;
    bool framed_twice_ = false;
};

}  // namespace kelp
