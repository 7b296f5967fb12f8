#pragma once

#include <string>
#include <string_view>

namespace kelp {

// Replaces '"', '&', '\'', '<' and '>' by "&quot;", "&amp;", "&apos;", "&lt;"
// and "&gt;"; every other byte is copied.
std::string html_escape(std::string_view text);

}  // namespace kelp
