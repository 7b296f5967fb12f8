#pragma once

#include <string_view>

namespace kelp {

// Matches a host or path pattern against a text.
//
// '*' stands for any run of bytes; a '*' that ends the pattern matches any
// rest, '/' included, while a '*' followed by more pattern needs at least one
// byte of text left where that rest starts.
// '/' in the pattern matches '/' in the text; a pattern that ends right after
// it matches whatever follows, and a text that ends where the pattern has '/'
// matches (so "ab/" and "ab/c" both match "ab").
// A pattern that ends where the text has '/' matches too: a pattern without a
// trailing '/' stands for everything below it.
// Bytes are compared exactly; callers lower-case both sides where case must
// not matter.
//
// The time is bounded by the product of the two lengths, whatever the number
// of '*' in the pattern.
bool wildcard_match(std::string_view pattern, std::string_view text);

}  // namespace kelp
