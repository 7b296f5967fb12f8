// The kinds of body the filters reason about, their groups and display names,
// and the kind that a content-type id stands for.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/http/content_type.h"

namespace kelp {

// A body's kind, 0..33. Kinds 3..8 are the groups themselves: the detector never
// answers them, they come only from content types.
enum class FileKind : std::uint8_t {
    Unknown = 0,
    Binary = 1,
    Text = 2,
    ExecutableGroup = 3,
    ArchiveGroup = 4,
    ImageGroup = 5,
    AnimationGroup = 6,
    VideoGroup = 7,
    AudioGroup = 8,
    Jpeg = 9,
    Gif = 10,
    Png = 11,
    Bitmap = 12,
    Icon = 13,
    Shockwave = 14,
    Wmf = 15,
    Avi = 16,
    Mov = 17,
    Mpg = 18,
    Wmv = 19,
    Mp3 = 20,
    Ogg = 21,
    Wav = 22,
    Wma = 23,
    Executable = 24,
    Batch = 25,
    Gzip = 26,
    Pkzip = 27,
    Rar = 28,
    Arj = 29,
    Pdf = 30,
    Java = 31,
    Javascript = 32,
    Html = 33,
};

// Number of kinds (0..33).
inline constexpr int file_kind_count = 34;

// The group of a kind; kinds without a group (and values outside 0..33) are
// answered unchanged.
FileKind file_kind_group(FileKind kind);

// The display name; "Unknown" for values outside 0..33.
std::string_view file_kind_name(FileKind kind);

// The kind a content-type id (0..14) stands for; Unknown for 0 and any other id.
FileKind file_kind_of_content_type(ContentType content_type);

}  // namespace kelp
