// Reading back rotated logs in tests: the text inside a gzip archive, and the names
// left in a folder.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "foundation/files/file_stream.h"
#include "foundation/streams/inflate_reader.h"

namespace kelp::test {

// The text of a gzip file through the InflateReader; "<unreadable>" when the file
// does not open or does not decode to its end.
inline std::string read_gzip_file(const std::string& path) {
    FileStream file(path, kModeRead);
    if (!file.is_open()) return "<unreadable>";
    InflateReader reader(file, false);
    std::string text;
    char chunk[4096];
    while (const std::size_t got = reader.read(chunk, sizeof chunk)) text.append(chunk, got);
    return reader.last_error() == 0 ? text : "<unreadable>";
}

// The names of the entries in a folder.
inline std::set<std::string> folder_names(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

}  // namespace kelp::test
