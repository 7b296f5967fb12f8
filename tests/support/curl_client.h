// curl run as a child process, the real client of the end-to-end tests: what it received
// (every response head, the body) and how it ended.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/http_origin.h"

namespace kelp::test {

struct ResponseHead {
    std::string status_line;
    int status = 0;
    HeaderList headers;

    std::string header(std::string_view name) const { return header_value(headers, name); }
    bool has(std::string_view name) const { return has_header(headers, name); }
};

struct CurlResult {
    int exit_code = -1;               // curl's exit code (0: success)
    std::string errors;               // what curl wrote to standard error
    std::vector<ResponseHead> heads;  // in the order received, interim and CONNECT answers too
    std::string body;                 // the body bytes, of every transfer in turn

    // The last head received; an empty head when there is none.
    const ResponseHead& last() const;
    int status() const { return last().status; }
    std::string header(std::string_view name) const { return last().header(name); }
};

// Runs "curl -sS" with the response heads and the body collected, then `args`; ends it
// after `timeout_ms`. `input` goes to its standard input (for "--data-binary @-").
CurlResult run_curl(const std::vector<std::string>& args, const std::string& input = "",
                    int timeout_ms = 60000);

// Splits a run of response heads as curl's --dump-header writes them.
std::vector<ResponseHead> parse_heads(std::string_view text);

// Bytes that follow no pattern, the same for the same seed.
std::string random_bytes(std::size_t size, unsigned seed = 1);

}  // namespace kelp::test
