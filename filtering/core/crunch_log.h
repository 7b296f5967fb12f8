// The filter-action log "crunch.log": a record of what a filter did to which resource
// for whom, as padded "key = value" lines followed by an empty line, rotated by size
// into gzip archives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/files/file_stream.h"
#include "foundation/platform/critical_section.h"
#include "foundation/security/credential_masking.h"
#include "foundation/streams/buffered_stream.h"

namespace kelp {

class CrunchLog {
public:
    static constexpr std::int64_t kDefaultMaxSize = 1048576;
    // Keys are padded on the right to this width before " = ".
    static constexpr std::size_t kKeyWidth = 15;

    explicit CrunchLog(std::int64_t max_size = kDefaultMaxSize);
    // Closes the log.
    ~CrunchLog();
    CrunchLog(const CrunchLog&) = delete;
    CrunchLog& operator=(const CrunchLog&) = delete;

    // Opens the file for appending, creating it readable by this user only, and rotates
    // it at once when it has already reached the maximum size. A file that cannot be
    // opened is logged as an ERROR and leaves the log closed.
    void open(const std::string& path);
    // Rotates the file when it has reached the maximum size, then closes it.
    void close();
    bool is_open();
    // Empty until the log is first opened.
    std::string path();

    // Writes one record when the log is open: time, user, filter, thread, resource,
    // referrer (left out when empty), then the caller's two pairs. Records never
    // interleave; each is on disk when the call returns. A user name and password in
    // a URL are left out of every text written.
    void log_action(std::string_view filter_name, std::string_view user, std::string_view resource,
                    std::string_view referrer, std::string_view key1, std::string_view value1,
                    std::string_view key2, std::string_view value2);

private:
    // With the lock held.
    void open_file(const std::string& path);
    void rotate_if_needed();
    void close_file();
    void write_pair(std::string_view key, std::string_view value);
    void end_record();

    const std::int64_t max_size_;
    std::string path_;
    FileStream file_;
    BufferedStream writer_{file_};
    unsigned record_count_ = 0;
    CriticalSection lock_;
};

// One line of a record without its line end: nothing for an empty key, the key alone
// for an empty value, else the key padded to 15 characters, " = " and the value with
// every run of blanks, tabs, CR and LF made one blank and leading white space dropped.
std::optional<std::string> crunch_pair_line(std::string_view key, std::string_view value);


// The process-wide filter-action log: closed, with a 1 MiB limit.
CrunchLog& crunch_log();

// A record on the process-wide log; nothing while it is closed.
void log_filter_action(std::string_view filter_name, std::string_view user,
                       std::string_view resource, std::string_view referrer, std::string_view key1,
                       std::string_view value1, std::string_view key2, std::string_view value2);

}  // namespace kelp
