/*
 * Maps body kinds to groups and names, and content-type ids to kinds, through two constant tables.
 * The kind or id is itself the index, so the order of the rows carries the meaning. Each lookup
 * checks its range first and falls back to a fixed answer or to the kind passed in.
 */
#include "filtering/content/file_kind.h"

#include <array>

namespace kelp {

namespace {

struct KindInfo {
    std::string_view name;
    FileKind group;
};

// Row n belongs to the FileKind with value n: Jpeg is 9, so its row gives "JPEG" and ImageGroup.
// Groups and kinds without one name themselves, so taking the group twice changes nothing. A
// missing row would still compile and leave an empty name at the end.
constexpr std::array<KindInfo, file_kind_count> kind_table = {{
    {"Unknown", FileKind::Unknown},
    {"Binary", FileKind::Binary},
    {"Text", FileKind::Text},
    {"Executable", FileKind::ExecutableGroup},
    {"Archive", FileKind::ArchiveGroup},
    {"Image", FileKind::ImageGroup},
    {"Animation", FileKind::AnimationGroup},
    {"Video", FileKind::VideoGroup},
    {"Audio", FileKind::AudioGroup},
    {"JPEG", FileKind::ImageGroup},
    {"GIF", FileKind::ImageGroup},
    {"PNG", FileKind::ImageGroup},
    {"Bitmap", FileKind::ImageGroup},
    {"Icon", FileKind::ImageGroup},
    {"Shockwave", FileKind::AnimationGroup},
    {"WMF", FileKind::ImageGroup},
    {"AVI", FileKind::VideoGroup},
    {"MOV", FileKind::VideoGroup},
    {"MPG", FileKind::VideoGroup},
    {"WMV", FileKind::VideoGroup},
    {"MP3", FileKind::AudioGroup},
    {"OGG", FileKind::AudioGroup},
    {"WAV", FileKind::AudioGroup},
    {"WMA", FileKind::AudioGroup},
    {"Executable", FileKind::ExecutableGroup},
    {"Batch", FileKind::ExecutableGroup},
    {"GZIP", FileKind::ArchiveGroup},
    {"PKZIP", FileKind::ArchiveGroup},
    {"RAR", FileKind::ArchiveGroup},
    {"ARJ", FileKind::ArchiveGroup},
    {"PDF", FileKind::Pdf},
    {"Java", FileKind::Java},
    {"Javascript", FileKind::Javascript},
    {"HTML", FileKind::Html},
}};

// Kinds indexed by content-type id 0..14.
constexpr std::array<FileKind, content_type::count> content_type_kinds = {
    FileKind::Unknown,     // 0 "*/*"
    FileKind::Text,        // 1 "text/*"
    FileKind::ImageGroup,  // 2 "image/*"
    FileKind::AudioGroup,  // 3 "audio/*"
    FileKind::VideoGroup,  // 4 "video/*"
    FileKind::Text,        // 5 "text/plain"
    FileKind::Html,        // 6 "text/html"
    FileKind::Javascript,  // 7 "text/javascript"
    FileKind::Jpeg,        // 8 "image/jpeg"
    FileKind::Png,         // 9 "image/png"
    FileKind::Gif,         // 10 "image/gif"
    FileKind::Bitmap,      // 11 "image/x-ms-bmp"
    FileKind::Shockwave,   // 12 "application/x-shockwave-flash"
    FileKind::Wmv,         // 13 "video/x-ms-wmv"
    FileKind::Mp3,         // 14 "audio/mpeg3"
};

}  // namespace

// A value such as 40 comes back as 40, not as Unknown.
FileKind file_kind_group(FileKind kind) {
    auto index = static_cast<unsigned>(kind);
    return index < kind_table.size() ? kind_table[index].group : kind;
}

// Names are not unique: 3 and 24 both give "Executable".
std::string_view file_kind_name(FileKind kind) {
    auto index = static_cast<unsigned>(kind);
    return index < kind_table.size() ? kind_table[index].name : kind_table[0].name;
}

// Id 8 gives Jpeg but id 2 gives ImageGroup, so compare through file_kind_group when either may
// come.
FileKind file_kind_of_content_type(ContentType content_type) {
    return content_type < content_type_kinds.size() ? content_type_kinds[content_type] : FileKind::Unknown;
}

}  // namespace kelp
