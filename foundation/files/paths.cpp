/*
 * Takes paths apart and joins them as plain text, and makes unused temporary names. Most functions
 * only inspect characters and build on last_separator_index or extension_dot. temp_file_name alone
 * asks the file system, and it reserves nothing: the caller must create the file exclusively and
 * ask for another name if that fails because the name is taken.
 */
#include "foundation/files/paths.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>

#include "foundation/files/files.h"
#include "foundation/platform/thread.h"
#include "foundation/text/strings.h"
#include "foundation/time/clock.h"

namespace kelp {

namespace {

// Position of the '.' that starts the extension, or npos.
std::size_t extension_dot(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return npos;
    const std::size_t separator = last_separator_index(path);
    // A dot before the last separator belongs to a directory: in "a.d/file" the dot is at 1 and
    // the separator at 3, so there is no extension.
    if (separator != npos && dot < separator) return npos;
    return dot;
}

// Anything of that name, a dangling link included.
bool name_taken(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// Shared by all threads; the atomic step gives each call its own number, even for calls within the
// same tick.
std::atomic<unsigned> temp_counter{0};

}  // namespace

bool is_absolute_path(std::string_view path) {
    // A colon in second place marks a Windows drive, so "C:x" counts as absolute too.
    if (path.size() > 1 && path[1] == ':') return true;
    return !path.empty() && is_path_separator(path.front());
}

std::string strip_trailing_separator(std::string_view path) {
    // Only one separator goes: "a//" becomes "a/", and "/" becomes empty.
    if (!path.empty() && is_path_separator(path.back())) path.remove_suffix(1);
    return std::string(path);
}

std::size_t last_separator_index(std::string_view path) {
    // The index runs one ahead of the byte examined, because an unsigned counter could not drop
    // below 0 to end the loop.
    for (std::size_t i = path.size(); i > 0; --i) {
        if (is_path_separator(path[i - 1])) return i - 1;
    }
    return npos;
}

std::string join_path(std::string_view directory, std::string_view name) {
    std::string path(directory);
    if (!directory.empty() && !is_path_separator(directory.back())) path += '/';
    path += name;
    return path;
}

void split_path(std::string_view path, std::string& directory, std::string& name) {
    const std::size_t separator = last_separator_index(path);
    // The separator stays with the directory, so "a/b/c.txt" gives "a/b/" and "c.txt", and the two
    // parts joined give the path back. Without a separator the directory is empty.
    const std::size_t split = separator == npos ? 0 : separator + 1;
    directory.assign(path.substr(0, split));
    name.assign(path.substr(split));
}

std::string directory_of(std::string_view path) {
    std::string directory, name;
    split_path(path, directory, name);
    return directory;
}

std::string file_name_of(std::string_view path) {
    std::string directory, name;
    split_path(path, directory, name);
    return name;
}

std::string extension_of(std::string_view path) {
    const std::size_t dot = extension_dot(path);
    return dot == npos ? std::string() : std::string(path.substr(dot + 1));
}

std::string strip_extension(std::string_view path) {
    const std::size_t dot = extension_dot(path);
    return std::string(dot == npos ? path : path.substr(0, dot));
}

std::string append_char(std::string_view text, char c) {
    std::string result(text);
    result += c;
    return result;
}

// The match must start at a dot: "a.host" is in "host", but "ghost" is not. "host" itself is not
// in "host" either, as the text must be longer than the suffix.
bool is_in_domain(std::string_view text, std::string_view suffix) {
    if (suffix.empty()) return true;
    if (text.size() <= suffix.size()) return false;
    const std::size_t start = text.size() - suffix.size();
    if (!equal_ignore_case_n(text.substr(start), suffix, suffix.size())) return false;
    return suffix.front() == '.' || text[start - 1] == '.';
}

std::string temp_file_name(std::string_view directory) {
    const std::string process = current_process_id_text();
    const std::string thread = current_thread_id_text();
    const auto ticks = static_cast<unsigned>(tick_count());
    for (;;) {
        const unsigned counter = temp_counter.fetch_add(1);
        char name[96];
        std::snprintf(name, sizeof name, "P%sT%sC%uN%u", process.c_str(), thread.c_str(), ticks,
                      counter);
        std::string path = join_path(directory, name);
        // Any lstat failure counts as free, so a missing directory ends the loop at once and the
        // error appears when the caller creates the file.
        if (!name_taken(path)) return path;
    }
}

std::string temp_file_name() { return temp_file_name(temp_directory()); }

}  // namespace kelp
