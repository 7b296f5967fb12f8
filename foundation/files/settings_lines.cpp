/*
 * Parses "key = value" settings from a stream and loads settings files in two ways.
 * read_settings_file puts a buffer over a file stream and lets read_settings_lines push each pair
 * to the caller's handler while it reads. read_settings_text parses nothing: it returns the whole
 * content as one string, or a verdict with a reason and no text.
 */
#include "foundation/files/settings_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "foundation/files/file_stream.h"
#include "foundation/files/files.h"
#include "foundation/platform/error_text.h"
#include "foundation/streams/buffered_stream.h"
#include "foundation/text/strings.h"

namespace kelp {

void read_settings_lines(Stream& in, const SettingHandler& handle, const RecordEndHandler& end_of_record) {
    std::string line;
    std::string key;
    std::string value;
    // key and value are reused for the next line, so a handler must copy what it wants to keep.
    while (in.read_line(line)) {
        const std::string text = trim(line);
        if (text.empty()) {
            // An empty std::function throws when called, hence the test. Two empty lines in a row
            // call it twice, and the end of the stream does not call it, so the caller closes a
            // last record that no empty line follows.
            if (end_of_record) end_of_record();
            continue;
        }
        if (text.front() == '#' || text.front() == ';') continue;
        if (split_key_value(text, key, value)) handle(key, value);
    }
}

bool read_settings_file(std::string_view path, const SettingHandler& handle,
                        const RecordEndHandler& end_of_record) {
    FileStream file(path, kModeRead);
    if (!file.is_open()) return false;
    BufferedStream in(file);
    read_settings_lines(in, handle, end_of_record);
    return true;
}

SettingsText read_settings_text(std::string_view path, std::size_t max_size, std::string& text,
                                std::string& why) {
    text.clear();
    why.clear();
    // Opening a FIFO for reading would wait for a writer; without waiting it does not.
    const int fd = ::open(native_path(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return SettingsText::missing;
    SettingsText result = SettingsText::read;
    const auto refuse = [&](std::string reason) {
        why = std::move(reason);
        result = SettingsText::refused;
    };
    const std::string too_large = "it is larger than " + std::to_string(max_size) + " bytes";
    struct stat info;
    // Checked on the open descriptor, not on the path, so the file examined is the one that is
    // read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        refuse("it is not a regular file");
    } else if (static_cast<std::uint64_t>(info.st_size) > max_size) {
        refuse(too_large);
    } else {
        // Read to the end, or to one chunk past the limit for a file that grew meanwhile.
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) refuse("it cannot be read: " + win32_error_text(errno));
            if (n <= 0) break;
            text.append(chunk, static_cast<std::size_t>(n));
            // With max_size 10000 the text grows to 4096, 8192, then 12288 bytes and the loop
            // stops there.
            if (text.size() > max_size) break;
        }
        // The test of result keeps the reason of a failed read from being replaced.
        if (result == SettingsText::read && text.size() > max_size) {
            refuse(too_large);
        } else if (result == SettingsText::read && text.find('\0') != std::string::npos) {
            refuse("it holds NUL bytes");
        }
    }
    ::close(fd);
    // Chunks read before a refusal are dropped, so a caller never sees part of a file.
    if (result != SettingsText::read) text.clear();
    return result;
}

}  // namespace kelp
