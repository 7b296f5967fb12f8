/*
 * Keeps one scope of URL templates and categories behind a lock, reads it from key and value lines
 * and writes it back in the same form. load replaces the whole scope, the editor texts replace one
 * side of it, and matches asks it for a request. The modified flag ties these together: the
 * setters raise it, load and a successful save lower it.
 */
#include "filtering/scope/whitelist.h"

#include <memory>

#include "foundation/files/file_replacement.h"
#include "foundation/files/file_stream.h"
#include "foundation/streams/buffered_stream.h"
#include "foundation/text/crc32.h"
#include "foundation/text/strings.h"

namespace kelp {

// Nothing is exempted before the first load: a process that has not read its whitelist
// filters every URL.
Whitelist::Whitelist() { scope_.clear(); }

void Whitelist::load(const std::string& path) {
    // Held for the whole read, so matches waits and never sees the cleared or half-filled scope.
    ScopedLock hold(lock_);
    modified_ = false;
    scope_.clear();
    checksum_ = 0;
    auto file = std::make_unique<FileStream>(path, kModeRead);
    if (!file->is_open()) return;
    BufferedStream reader(std::move(file));
    std::string line, key, value;
    while (reader.read_line(line)) {
        if (!split_key_value(line, key, value)) continue;
        // Each sum carries on from the last, so the order of the lines counts. A line with another
        // key counts too, but adds nothing to the scope.
        checksum_ = crc32_update_text(crc32_update_text(checksum_, key), value);
        if (key == "include")
            scope_.add_include(value);
        else if (key == "exclude")
            scope_.add_exclude(value);
    }
}

bool Whitelist::save(const std::string& path) {
    ScopedLock hold(lock_);
    FileReplacement file(path);
    if (!file.is_open()) return false;
    bool written = false;
    {
        BufferedStream writer(file.stream());
        written = scope_.write_settings(writer, "include", "exclude") && writer.flush();
    }
    // The writer is gone before the commit. On failure the modified flag stays as it was, so a
    // later save can try again.
    if (!written || !file.commit()) return false;
    modified_ = false;
    return true;
}

bool Whitelist::matches(const Url& url, std::string_view category) const {
    ScopedLock hold(lock_);
    return scope_.applies_with_category(url, category);
}

std::uint32_t Whitelist::checksum() const {
    ScopedLock hold(lock_);
    return checksum_;
}

bool Whitelist::is_modified() const {
    ScopedLock hold(lock_);
    return modified_;
}

std::string Whitelist::include_text() const {
    ScopedLock hold(lock_);
    return scope_.include_text();
}

std::string Whitelist::exclude_text() const {
    ScopedLock hold(lock_);
    return scope_.exclude_text();
}

void Whitelist::set_include_text(std::string_view text) {
    ScopedLock hold(lock_);
    scope_.set_include_text(text);
    modified_ = true;
}

void Whitelist::set_exclude_text(std::string_view text) {
    ScopedLock hold(lock_);
    scope_.set_exclude_text(text);
    modified_ = true;
}

Whitelist& whitelist() {
    // Never destroyed: request handlers may still ask while the process exits.
    static Whitelist* const list = new Whitelist;
    return *list;
}

}  // namespace kelp
