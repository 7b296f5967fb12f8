/*
 * Takes path text apart, joins it, and makes names for temporary files. The splitting functions
 * all rest on last_separator_index, so they agree on where the file name begins. Only
 * temp_file_name asks the file system; the others work on the text alone.
 */
#include "foundation/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "foundation/clock.h"
#include "foundation/strings.h"
#include "foundation/thread.h"

namespace kelp {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Position of the '.' that starts the extension, or npos.
std::size_t extension_dot(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return npos;
    // A dot before the last separator belongs to a directory: in "a.b/c" the dot is at 1 and the
    // separator at 3, so there is no extension.
    const std::size_t separator = last_separator_index(path);
    if (separator != npos && dot < separator) return npos;
    return dot;
}

// Anything of that name, a dangling link included.
bool name_taken(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

std::atomic<unsigned> temp_counter{0};

}  // namespace

std::size_t last_separator_index(std::string_view path) {
    // i stays one above the index looked at, so the unsigned count stops at 0 instead of wrapping;
    // an empty path gives npos.
    for (std::size_t i = path.size(); i > 0; --i) {
        if (is_separator(path[i - 1])) return i - 1;
    }
    return npos;
}

std::string join_path(std::string_view directory, std::string_view name) {
    std::string path(directory);
    if (!directory.empty() && !is_separator(directory.back())) path += '/';
    path += name;
    return path;
}

void split_path(std::string_view path, std::string& directory, std::string& name) {
    const std::size_t separator = last_separator_index(path);
    // The separator stays with the directory: "a/b" splits at 2 into "a/" and "b".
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

bool is_in_domain(std::string_view text, std::string_view suffix) {
    if (suffix.empty()) return true;
    // Text equal to the suffix is refused too, which keeps start at 1 or more for the look at
    // text[start - 1].
    if (text.size() <= suffix.size()) return false;
    const std::size_t start = text.size() - suffix.size();
    if (!equal_ignore_case_n(text.substr(start), suffix, suffix.size())) return false;
    // The match must begin at a label: "b.c" fits "a.b.c" (start 2, a dot at 1) but not "ab.c"
    // (start 1, 'a' at 0).
    return suffix.front() == '.' || text[start - 1] == '.';
}

std::string temp_file_name(std::string_view directory) {
    const std::string process = std::to_string(static_cast<unsigned long>(::getpid()));
    const std::string thread = current_thread_id_text();
    const auto ticks = static_cast<unsigned>(tick_count());
    for (;;) {
        // Threads share the counter, so calls within one tick still get different names, and a
        // taken name leads to a new one.
        const unsigned counter = temp_counter.fetch_add(1);
        char name[96];
        std::snprintf(name, sizeof name, "P%sT%sC%uN%u", process.c_str(), thread.c_str(), ticks,
                      counter);
        std::string path = join_path(directory, name);
        if (!name_taken(path)) return path;
    }
}

}  // namespace kelp
