#include "foundation/files/settings_lines.h"

#include "foundation/files/file_stream.h"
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

}  // namespace kelp
