// Path helpers. Both '/' and '\' separate on input, so Windows-style settings such
// as "logs\" keep working; paths built here use '/'.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/text/strings.h"

namespace kelp {

constexpr bool is_path_separator(char c) { return c == '/' || c == '\\'; }

// True when the second character is ':' (a drive letter) or the first is a separator.
bool is_absolute_path(std::string_view path);

// The path without one trailing separator.
std::string strip_trailing_separator(std::string_view path);

// Position of the last '/' or '\', or npos.
std::size_t last_separator_index(std::string_view path);

// The name alone when the directory is empty; directory + name when the directory
// ends with a separator; else directory + '/' + name.
std::string join_path(std::string_view directory, std::string_view name);

// The directory part keeps its last separator; without a separator the directory
// is empty and the name is the whole path.
void split_path(std::string_view path, std::string& directory, std::string& name);
std::string directory_of(std::string_view path);
std::string file_name_of(std::string_view path);

// The text after the last '.', empty when there is none in the file name.
std::string extension_of(std::string_view path);
// The path without its extension and its '.'; unchanged when the file name has none.
std::string strip_extension(std::string_view path);

std::string append_char(std::string_view text, char c);

// Dotted-suffix test for host names against domains and file names against
// extensions: an empty suffix matches everything; otherwise the text must be longer
// than the suffix, end with it ignoring ASCII case, and have '.' right before that
// ending unless the suffix begins with '.'.
bool is_in_domain(std::string_view text, std::string_view suffix);

// A fresh path in the given directory named "P<process>T<thread>C<ticks>N<counter>",
// built again with the next counter value while something of that name exists.
// The name alone does not reserve the file: create it exclusively.
std::string temp_file_name(std::string_view directory);
// The same in the process's private temporary directory (temp_directory).
std::string temp_file_name();

}  // namespace kelp
