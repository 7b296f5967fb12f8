// A settings file of sections in square brackets and name=value lines, held in
// memory sorted by section and name, read and written through streams.
#pragma once

#include <map>
#include <string>

#include "foundation/streams/stream.h"

namespace kelp {

class KeyValueFile {
public:
    KeyValueFile() = default;
    virtual ~KeyValueFile() = default;

    // The section that get, set and remove work in; empty selects no section.
    const std::string& section() const { return section_; }
    void set_section(std::string section) { section_ = std::move(section); }

    std::string get(const std::string& name, const std::string& default_value) const;
    // The integer form of the value (decimal, hex or octal); a missing or empty value
    // gives the default.
    int get_int(const std::string& name, int default_value) const;
    void set(const std::string& name, const std::string& value);
    void set_int(const std::string& name, long n);
    void remove(const std::string& name);
    // Empties the current section and every entry.
    void clear();

    // Replaces the contents with the file's; true when the stream reported no error.
    bool load(Stream& stream);
    // Writes every entry in key order, sections apart by an empty line; false at the
    // first failed write.
    bool save(Stream& stream) const;
    bool load_file(const std::string& path);
    // Writes a temporary file beside the path and renames it over the path, so the
    // old file stays whole when the write fails.
    bool save_file(const std::string& path) const;

    // Every entry, keyed by section + "/" + name.
    const std::map<std::string, std::string>& entries() const { return entries_; }

private:
    std::string key_of(const std::string& name) const { return section_ + "/" + name; }

    std::string section_;
    std::map<std::string, std::string> entries_;
};

}  // namespace kelp
