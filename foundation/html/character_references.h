// Reads the character references of an attribute value as a browser does, so that a
// filter looks at the text a script will see rather than at its HTML spelling.
#pragma once

#include <string>
#include <string_view>

namespace kelp {

// The text with its character references replaced: numeric ones ("&#40;", "&#x28;", with
// or without the ";") by the character in UTF-8 (U+FFFD for none), the named ones of the
// ASCII characters and of the no-break space by that character ("&lpar;", "&quot;"...), and
// "&amp", "&lt", "&gt", "&quot" without the ";" unless a letter, a digit or "=" follows,
// as in attribute values. Other references are kept as written.
std::string decode_character_references(std::string_view text);

}  // namespace kelp
