/*
 * Runs curl with its response heads dumped to a scratch file and its body taken from standard
 * output, then parses the file into one ResponseHead per status line. The result joins both with
 * the exit code and error text. A seeded generator supplies repeatable binary payloads.
 */
#include "support/curl_client.h"

#include <cstdlib>
#include <random>

#include "support/run_program.h"
#include "support/scratch_directory.h"

namespace kelp::test {

// The empty head is static so that the returned reference stays valid; its status reads 0.
const ResponseHead& CurlResult::last() const {
    static const ResponseHead none;
    return heads.empty() ? none : heads.back();
}

std::vector<ResponseHead> parse_heads(std::string_view text) {
    std::vector<ResponseHead> heads;
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        // A last line without a newline still counts; at then passes the end and stops the loop.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Blank lines are skipped, since the next status line is what opens a new head.
        if (line.empty()) continue;
        if (line.substr(0, 5) == "HTTP/") {
            ResponseHead& head = heads.emplace_back();
            head.status_line = std::string(line);
            const auto space = line.find(' ');
            // "HTTP/1.1 200 OK" has its first space at 8, so the three characters from 9 give 200;
            // without a space the status stays 0.
            if (space != std::string_view::npos)
                head.status = std::atoi(std::string(line.substr(space + 1, 3)).c_str());
        } else if (!heads.empty()) {
            const auto colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            heads.back().headers.emplace_back(std::string(line.substr(0, colon)),
                                              std::string(value));
        }
    }
    return heads;
}

CurlResult run_curl(const std::vector<std::string>& args, const std::string& input,
                    int timeout_ms) {
    ScratchDirectory scratch;
    const std::string heads_file = scratch.file("heads");
    std::vector<std::string> all = {"-sS", "--dump-header", heads_file};
    all.insert(all.end(), args.begin(), args.end());
    ProgramResult ran = run_program("/usr/bin/curl", all, "", input, timeout_ms);
    CurlResult result;
    result.exit_code = ran.exit_code;
    result.errors = ran.err;
    result.body = std::move(ran.out);
    // Read here, while scratch still holds the folder.
    result.heads = parse_heads(read_file(heads_file));
    return result;
}

std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937_64 generator(seed);
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        // Each word fills eight bytes, lowest first; for size 10 the second word gives only two.
        const auto word = generator();
        for (std::size_t k = 0; k < 8 && i + k < size; ++k)
            data[i + k] = static_cast<char>(word >> (8 * k));
    }
    return data;
}

}  // namespace kelp::test
