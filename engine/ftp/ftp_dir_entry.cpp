/*
 * Builds the rows of one directory listing from raw LIST lines. FtpDirListing::add_line parses a
 * line, sifts out what must not be shown and stores what make_dir_entry makes of the rest.
 * take_entries sorts the stored entries and moves them out, so it comes last: succeeded() looks at
 * the same vector and has to be asked before.
 */
#include "engine/ftp/ftp_dir_entry.h"

#include <algorithm>
#include <ctime>

#include "foundation/text/strings.h"

namespace kelp {

namespace {

// The range of years a DateTime can show.
constexpr std::int64_t first_year = 1;
constexpr std::int64_t last_year = 9999;

DateTime date_time_of(const ListingLine& parsed) {
    DateTime result;
    if (parsed.time_kind == ListingLine::NoTime) return result;
    CalendarTime fields = calendar_of_seconds(parsed.time);
    if (fields.year < first_year || fields.year > last_year) return result;
    if (parsed.time_kind == ListingLine::ExactTime) {
        result.set_from_time(static_cast<std::time_t>(parsed.time));
    } else {
        // The server's own wall clock: shown as listed, not moved by our time zone.
        result.set(static_cast<int>(fields.year), fields.month, fields.day, fields.hour, fields.minute,
                   fields.second);
    }
    return result;
}

std::string lower_name(const FtpDirEntry& entry) { return to_lower(entry.name); }

}  // namespace

bool is_safe_entry_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

FtpDirEntry make_dir_entry(std::string_view line, const ListingLine& parsed, std::string_view listed_path) {
    FtpDirEntry entry;
    entry.name = std::string(parsed.name);
    entry.path = listed_path == "." ? entry.name : std::string(listed_path) + "/" + entry.name;
    if (parsed.can_enter && !parsed.can_retrieve) entry.kind = FtpDirEntry::Directory;
    else if (parsed.can_retrieve && !parsed.can_enter) entry.kind = FtpDirEntry::File;
    // The whole line is searched because the parser has cut the target off a Unix link's name:
    // "cur -> v2" gives the name "cur" and the target "v2". Such a line can be both entered and
    // retrieved, so neither test above has set its kind.
    if (std::size_t arrow = line.find("->"); arrow != std::string_view::npos) {
        entry.link_target = trim(line.substr(arrow + 2));
        if (!entry.link_target.empty()) entry.kind = FtpDirEntry::Link;
    }
    // A negative size would turn into a huge unsigned number, so it counts as not given.
    if (parsed.size_known && parsed.size > 0) entry.size = static_cast<std::uint64_t>(parsed.size);
    entry.time = date_time_of(parsed);
    return entry;
}

void sort_dir_entries(std::vector<FtpDirEntry>& entries) {
    std::vector<std::pair<std::string, FtpDirEntry>> keyed;
    keyed.reserve(entries.size());
    // The lower-case key is made once per entry, not at each comparison. std::move is only a cast
    // here; the entry is moved from inside emplace_back, after lower_name has read its name.
    for (auto& entry : entries) keyed.emplace_back(lower_name(entry), std::move(entry));
    // Names that differ only in case, such as "Readme" and "README", have equal keys and keep the
    // server's order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        bool a_dir = a.second.kind == FtpDirEntry::Directory;
        bool b_dir = b.second.kind == FtpDirEntry::Directory;
        if (a_dir != b_dir) return a_dir;
        return a.first < b.first;
    });
    entries.clear();
    for (auto& [key, entry] : keyed) entries.push_back(std::move(entry));
}

FtpDirListing::FtpDirListing(std::string listed_path) : listed_path_(std::move(listed_path)) {}

FtpDirListing::FtpDirListing(std::string listed_path, std::int64_t now)
    : listed_path_(std::move(listed_path)), now_(now), fixed_now_(true) {}

bool FtpDirListing::add_line(std::string_view line) {
    ListingLine parsed;
    bool understood = fixed_now_ ? parse_listing_line(line, parsed, now_) : parse_listing_line(line, parsed);
    if (!understood) return false;
    // Tested before the safety check, which refuses both names too, so that they count as a sign
    // of a listed directory and not as dropped.
    if (parsed.name == "." || parsed.name == "..") {
        saw_dot_entry_ = true;
        return false;
    }
    if (!is_safe_entry_name(parsed.name) || entries_.size() >= max_entries) {
        ++dropped_;
        return false;
    }
    entries_.push_back(make_dir_entry(line, parsed, listed_path_));
    return true;
}

std::vector<FtpDirEntry> FtpDirListing::take_entries() {
    sort_dir_entries(entries_);
    return std::move(entries_);
}

}  // namespace kelp
