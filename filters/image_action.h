// What an Image Filter puts in place of an image it filters: a block action whose kind 0
// deletes (the built-in transparent image, or nothing) and whose kind 1 replaces (the
// action's URL, or a built-in object where the URL does not suit), read and written with
// the texts "delete" and "replace".
#pragma once

#include <string>
#include <string_view>

#include "filtering/core/block_action.h"

namespace kelp {

inline constexpr BlockKind kImageDelete = BlockKind::disconnect;
inline constexpr BlockKind kImageReplace = BlockKind::redirect;

// Lower-cased, beginning with "del": delete; with "redir", "repl" or "subst": replace;
// anything else delete.
BlockKind image_action_kind_from_text(std::string_view text);

// The trimmed text: without ':' the kind alone and no URL; with one, the trimmed part
// before the first ':' gives the kind and the trimmed rest the URL.
BlockAction parse_image_action(std::string_view text);

// "delete", or "replace" followed by ':' and the URL when there is one. A delete's URL is
// not written.
std::string image_action_text(const BlockAction& action);

// The label for the field, the radio buttons "Delete" and "Replace with" (which sends
// "redirect") and the text field "redirect_to" with the URL.
std::string image_action_form(std::string_view label, std::string_view field, const BlockAction& action);

}  // namespace kelp
