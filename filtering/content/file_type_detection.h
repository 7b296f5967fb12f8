// Detection of a body's kind from its first bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "filtering/content/file_kind.h"

namespace kelp {

// How many leading bytes of a body the body stage looks at.
inline constexpr std::size_t file_kind_sniff_length = 90;

// Classifies the first `length` bytes of a body by signature, then as text,
// batch file or binary. Fewer than 30 bytes are Unknown. Reads nothing beyond
// `length`; never answers the group kinds 3..8 nor Javascript.
FileKind detect_file_kind(const std::uint8_t* bytes, std::size_t length);

// detect_file_kind over at most the first file_kind_sniff_length bytes.
FileKind detect_body_file_kind(std::string_view body);

}  // namespace kelp
