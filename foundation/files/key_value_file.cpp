/*
 * Keeps settings in one sorted map whose keys join section and name, and converts it to and from
 * text. get, set and remove build the key from the current section_, and load drives the same set
 * by switching section_ at each header. save splits the keys again and relies on the map's order
 * to group them. The file variants wrap load and save in a buffered stream.
 */
#include "foundation/files/key_value_file.h"

#include "foundation/files/file_replacement.h"
#include "foundation/files/file_stream.h"
#include "foundation/streams/buffered_stream.h"
#include "foundation/text/numbers.h"
#include "foundation/text/strings.h"

namespace kelp {

std::string KeyValueFile::get(const std::string& name, const std::string& default_value) const {
    auto found = entries_.find(key_of(name));
    return found == entries_.end() ? default_value : found->second;
}

// A missing name is passed on as an empty text, which parse_int answers with the default.
int KeyValueFile::get_int(const std::string& name, int default_value) const {
    return parse_int(get(name, ""), default_value);
}

void KeyValueFile::set(const std::string& name, const std::string& value) {
    entries_[key_of(name)] = value;
}

void KeyValueFile::set_int(const std::string& name, long n) { set(name, format_long(n)); }

void KeyValueFile::remove(const std::string& name) { entries_.erase(key_of(name)); }

void KeyValueFile::clear() {
    section_.clear();
    entries_.clear();
}

// Comment lines and lines without '=' are not stored, so a later save drops them. The last section
// read stays selected afterwards.
bool KeyValueFile::load(Stream& stream) {
    clear();
    std::string line;
    while (stream.read_line(line)) {
        std::string text = trim(line);
        if (text.empty() || text[0] == ';') continue;
        if (text[0] == '[') {
            std::string rest = text.substr(1);
            // A header without its closing bracket is accepted, and spaces inside the brackets
            // remain part of the section name.
            if (!rest.empty() && rest.back() == ']') rest.pop_back();
            section_ = rest;
            continue;
        }
        // The first '=' splits the line, so "path=a=b" gives the name "path" and the value "a=b".
        // When a name is repeated in a section, the last value wins.
        auto equals = text.find('=');
        if (equals == std::string::npos) continue;
        set(trim(std::string_view(text).substr(0, equals)),
            trim(std::string_view(text).substr(equals + 1)));
    }
    return stream.last_error() == 0;
}

bool KeyValueFile::save(Stream& stream) const {
    std::string previous;
    bool first = true;
    for (const auto& [key, value] : entries_) {
        // The last slash is the border, so a section may contain slashes itself: "a/b/port" gives
        // section "a/b" and name "port".
        auto slash = key.rfind('/');
        std::string section = key.substr(0, slash);
        std::string name = key.substr(slash + 1);
        // Entries without a section have keys such as "/port"; at the start their empty section
        // equals previous, so no header is written.
        if (section != previous) {
            if (!first && !stream.write_line("")) return false;
            if (!stream.write_line("[" + section + "]")) return false;
            previous = section;
        }
        first = false;
        if (!stream.write_line(name + "=" + value)) return false;
    }
    return true;
}

bool KeyValueFile::load_file(const std::string& path) {
    FileStream file(path, kModeRead);
    if (!file.is_open()) {
        clear();
        return false;
    }
    BufferedStream buffered(file);
    return load(buffered);
}

bool KeyValueFile::save_file(const std::string& path) const {
    FileReplacement replacement(path);
    if (!replacement.is_open()) return false;
    bool written;
    {
        BufferedStream buffered(replacement.stream());
        // The explicit flush lets a failure in the last buffered bytes count, and the inner scope
        // ends the buffer before commit closes the file under it.
        written = save(buffered) && buffered.flush();
    }
    if (!written) {
        replacement.abandon();
        return false;
    }
    return replacement.commit();
}

}  // namespace kelp
