/*
 * Splits a request's first line into method, target and version, parses the URL from the target,
 * and settles which header frames the body. A refused coding stops the framing check before the
 * base rules run. The body reader then relies on the headers that check left.
 */
#include "foundation/http/http_request.h"

#include "foundation/text/strings.h"

namespace kelp {

HttpRequest::~HttpRequest() = default;

std::string HttpRequest::first_line() const {
    return method_ + " " + target_ + " " + version_.to_text();
}

bool HttpRequest::parse_first_line(std::string_view line) {
    method_.clear();
    target_.clear();
    url_.clear();
    std::string_view fields[3];
    std::size_t field = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= line.size() && field < 3; ++i) {
        // The end of the line closes the last field like a blank: "GET /a" gives two fields and
        // version 0.0. Two blanks in a row give an empty field between them.
        if (i == line.size() || line[i] == ' ') {
            fields[field++] = line.substr(start, i - start);
            start = i + 1;
        }
    }
    method_ = fields[0];
    target_ = fields[1];
    version_ = field > 2 ? HttpVersion::from_field(fields[2]) : HttpVersion{0, 0};
    url_.parse(target_, Url::origin_form);
    framed_twice_ = false;
    return true;
}

void HttpRequest::set_target(std::string_view target) {
    target_ = target;
    url_.parse(target_, Url::origin_form);
}

bool HttpRequest::check_framing() {
    if (const HeaderField* coding = find_header("Transfer-Encoding")) {
        // A second value or a list such as "gzip, chunked" is refused.
        if (coding->count() != 1 || !equals_ignore_case(coding->value(0), "chunked"))
            return refuse("Unsupported Transfer-Encoding");
        if (find_header("Content-Length")) {
            framed_twice_ = true;
            remove_header("Content-Length");
        }
    }
    return HttpMessage::check_framing();
}

std::unique_ptr<Stream> HttpRequest::body_reader(Stream& connection) const {
    return stack_body_reader(connection, content_length(0));
}

}  // namespace kelp
