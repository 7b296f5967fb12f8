// The filter test kit's writer of filters files: sections of "type = " lines and
// "key = value" lines, each section ended by an empty line, CR LF line ends; and one
// filter's section read from a text and its settings written back.
#pragma once

#include <fstream>
#include <string>
#include <string_view>

#include "filtering/core/filter.h"
#include "foundation/streams/memory_stream.h"

namespace kelp::test {

class FiltersFile {
public:
    // Starts a section of the type.
    FiltersFile& section(std::string_view type) {
        end_section();
        text_ += "type = " + std::string(type) + "\r\n";
        open_ = true;
        return *this;
    }
    // One "key = value" line of the section.
    FiltersFile& line(std::string_view key, std::string_view value) {
        text_ += std::string(key) + " = " + std::string(value) + "\r\n";
        return *this;
    }
    // Text as it is (comments, odd spacing, lines of no section).
    FiltersFile& raw(std::string_view text) {
        text_ += text;
        return *this;
    }
    // The file's text, the last section ended.
    std::string text() const { return open_ ? text_ + "\r\n" : text_; }
    bool write(const std::string& path) const {
        std::ofstream out(path, std::ios::binary);
        out << text();
        return static_cast<bool>(out);
    }

private:
    void end_section() {
        if (open_) text_ += "\r\n";
        open_ = false;
    }

    std::string text_;
    bool open_ = false;
};

// The filter reset and filled from the lines of one section.
inline void load_section_text(Filter& filter, const std::string& lines) {
    MemoryStream section(lines);
    filter.load_section(section);
}

// The lines that the filter's write_settings writes.
inline std::string written_settings(const Filter& filter) {
    MemoryStream out;
    filter.write_settings(out);
    return out.text();
}

}  // namespace kelp::test
