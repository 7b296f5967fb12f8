// The scope editor that every settings form embeds: two text areas, one item per line with
// "@" before category names. Filters show their URL scope with it, the Image and Animation
// Filters their image-URL scope, the proxy mapping editor its destinations.
#pragma once

#include <string>
#include <string_view>

#include "filtering/scope/scope.h"

namespace kelp {

// The text area label_prefix + " include" named key_prefix + "include_list" and the one
// label_prefix + " exclude" named key_prefix + "exclude_list", each followed by "<br>".
std::string include_exclude_editor(std::string_view label_prefix, std::string_view key_prefix,
                                   const Scope& scope);

}  // namespace kelp
