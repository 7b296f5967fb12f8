// FTP listings over arbitrary bytes: each line parses to a name inside the
// line, and the gathered entries hold only plain names.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <string_view>

#include "engine/ftp/ftp_dir_entry.h"
#include "engine/ftp/ftp_listing_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size copy, so that a read past the end is caught.
    auto copy = std::make_unique<char[]>(size);
    if (size > 0) std::memcpy(copy.get(), data, size);
    const std::string_view text(copy.get(), size);

    // 2024-06-15 12:00:00 UTC, so that runs repeat.
    kelp::FtpDirListing listing("pub", 1718452800);
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);

        kelp::ListingLine parsed;
        if (kelp::parse_listing_line(line, parsed, 1718452800)) {
            if (parsed.name.data() < line.data() ||
                parsed.name.data() + parsed.name.size() > line.data() + line.size())
                std::abort();
            if (parsed.id_known &&
                (parsed.id.data() < line.data() || parsed.id.data() + parsed.id.size() > line.data() + line.size()))
                std::abort();
        }
        listing.add_line(line);
        start = end + 1;
    }
    for (const auto& entry : listing.take_entries())
        if (!kelp::is_safe_entry_name(entry.name)) std::abort();
    return 0;
}
