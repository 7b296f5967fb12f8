// Directory entries of an FTP listing, built from its LIST lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ftp/ftp_listing_parser.h"
#include "foundation/time/date_time.h"

namespace kelp {

struct FtpDirEntry {
    enum Kind : int { Other = 0, File = 1, Directory = 2, Link = 3 };

    std::string name;         // the entry's own name
    std::string path;         // listed path + "/" + name, or the name when the path is "."
    Kind kind = Other;
    std::uint64_t size = 0;   // 0 when the listing gave none
    DateTime time;            // empty (year 0) when the listing gave none
    std::string link_target;  // for links
};

// A name that can be linked below the listed directory: not empty, not "." or
// "..", and holding no '/', '\', NUL or other control byte, so that it can never
// climb out of the directory or change what a request means.
bool is_safe_entry_name(std::string_view name);

// The entry for one parsed line. `line` is the whole line (its "->" gives a
// link target), `listed_path` the path that was listed. Times of the server's
// wall clock keep their fields as listed; exact times are shown in local time.
FtpDirEntry make_dir_entry(std::string_view line, const ListingLine& parsed, std::string_view listed_path);

// Directories first, then by name compared in lower case byte for byte.
void sort_dir_entries(std::vector<FtpDirEntry>& entries);

// Gathers the entries of one listing, line by line.
class FtpDirListing {
public:
    // No listing shows more entries than this; later lines are dropped.
    static constexpr std::size_t max_entries = 100000;

    explicit FtpDirListing(std::string listed_path);
    FtpDirListing(std::string listed_path, std::int64_t now);

    // Takes one line (without its terminator). Lines the parser rejects, "." and
    // ".." (which are only noted), unsafe names and lines past max_entries add
    // nothing. True when the line added an entry.
    bool add_line(std::string_view line);

    // A listing succeeded when it gave an entry, or when it showed "." or ".."
    // only (an empty directory).
    bool succeeded() const { return !entries_.empty() || saw_dot_entry_; }
    bool saw_dot_entry() const { return saw_dot_entry_; }
    // Lines that named an entry but were left out as unsafe or past the limit.
    std::size_t dropped() const { return dropped_; }

    // The entries, sorted.
    std::vector<FtpDirEntry> take_entries();

private:
    std::string listed_path_;
    std::int64_t now_ = 0;
    bool fixed_now_ = false;
    bool saw_dot_entry_ = false;
    std::size_t dropped_ = 0;
    std::vector<FtpDirEntry> entries_;
};

}  // namespace kelp
