#include "foundation/files/settings_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/files/file_stream.h"
#include "foundation/files/files.h"
#include "foundation/streams/buffered_stream.h"
#include "foundation/text/strings.h"

namespace kelp {

void read_settings_lines(Stream& in, const SettingHandler& handle, const RecordEndHandler& end_of_record) {
    std::string line;
    std::string key;
    std::string value;
    while (in.read_line(line)) {
        const std::string text = trim(line);
        if (text.empty()) {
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
    struct stat info;
    SettingsText result = SettingsText::read;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        why = "it is not a regular file";
        result = SettingsText::refused;
    } else if (static_cast<std::uint64_t>(info.st_size) > max_size) {
        why = "it is larger than " + std::to_string(max_size) + " bytes";
        result = SettingsText::refused;
    } else {
        // One byte more than the limit tells a file that grew meanwhile.
        text.resize(max_size + 1);
        std::size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        text.resize(got);
        if (got > max_size) {
            why = "it is larger than " + std::to_string(max_size) + " bytes";
            result = SettingsText::refused;
        } else if (text.find('\0') != std::string::npos) {
            why = "it holds NUL bytes";
            result = SettingsText::refused;
        }
    }
    ::close(fd);
    if (result != SettingsText::read) text.clear();
    return result;
}

}  // namespace kelp
