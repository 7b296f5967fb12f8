// The program's argument vector and a table-driven parser of its options.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelp {

// Called with an option's value, or with an empty text for a flag.
using OptionHandler = std::function<void(const std::string&)>;

// One entry of an option table. The name says what the entry is:
//   "v"        short flag, written -v
//   "c="       short option that takes a value: -c value
//   "verbose"  long flag, written --verbose or any prefix of it
//   "config="  long option that takes a value: --config=value or --config value
//   OptionEntry::kPositional    receives every argument that is not an option
//   OptionEntry::kErrorHandler  receives the error text of a failed parse
// A table ends with its last element or with the first entry whose name is empty.
struct OptionEntry {
    static constexpr std::string_view kPositional = "\x01";
    static constexpr std::string_view kErrorHandler = "\x02";

    std::string name;
    OptionHandler handler;  // may be empty
};

using OptionTable = std::span<const OptionEntry>;

// Only this many characters of a long option's name are looked at.
inline constexpr std::size_t kMaxLongOptionName = 31;

// Stores the process's argument vector (program name first); `stored_arguments` gives it back.
void set_arguments(std::vector<std::string> arguments);
std::vector<std::string> stored_arguments();

// The first long entry, in table order, whose name begins with `name` (the given name may be
// any prefix of the entry's name); null when there is none or `name` is empty.
const OptionEntry* find_long_option(OptionTable table, std::string_view name);

// The single-character entry for `c` ("c" or "c="); null when there is none.
const OptionEntry* find_short_option(OptionTable table, char c);

// Parses `arguments` from their second element on, calling each option's handler as soon as the
// option is recognised. True when every argument was consumed; false at the first error, whose
// text went to the table's error handler when it has one.
bool parse_command_line(OptionTable table, const std::vector<std::string>& arguments);

// `parse_command_line` on the stored argument vector.
bool parse_arguments(OptionTable table);

}  // namespace kelp
