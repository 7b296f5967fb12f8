// The filter test kit's writer of filters files: sections of "type = " lines and
// "key = value" lines, each section ended by an empty line, CR LF line ends.
#pragma once

#include <fstream>
#include <string>
#include <string_view>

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

}  // namespace kelp::test
