/*
 * Maps file kinds to on-off flags and moves the flags to and from settings lines. One table of
 * keys and labels, indexed like the flags, serves set, write_settings, key and label, while blocks
 * goes from a kind through its group to a flag.
 */
#include "filtering/type_block_flags.h"

#include <string>

#include "foundation/stream.h"
#include "foundation/strings.h"

namespace kelp {

namespace {

struct FlagInfo {
    std::string_view key;
    std::string_view label;
};

// The rows must stand in the order of the Flag values, since key() and label() index by them. A
// flag added without a row would still compile, with an empty key.
constexpr std::array<FlagInfo, TypeBlockFlags::flag_count> flag_table = {{
    {"block_executables", "Executables"},
    {"block_archives", "Archives"},
    {"block_java", "Java"},
    {"block_javascript", "Javascript"},
    {"block_audio", "Audio"},
    {"block_video", "Video"},
    {"block_animations", "Animations"},
    {"block_images", "Images"},
}};

}  // namespace

bool TypeBlockFlags::blocks(FileKind kind) const {
    switch (file_kind_group(kind)) {
    case FileKind::ExecutableGroup: return get(Executables);
    case FileKind::ArchiveGroup: return get(Archives);
    case FileKind::ImageGroup: return get(Images);
    case FileKind::AnimationGroup: return get(Animations);
    case FileKind::VideoGroup: return get(Video);
    case FileKind::AudioGroup: return get(Audio);
    case FileKind::Java: return get(Java);
    case FileKind::Javascript: return get(Javascript);
    default: return false;
    }
}

// The result tells whether the key is a flag's, not whether the value was understood.
bool TypeBlockFlags::set(std::string_view key, std::string_view value) {
    for (int i = 0; i < flag_count; ++i) {
        if (key == flag_table[i].key) {
            flags[i] = parse_bool(value, false);
            return true;
        }
    }
    return false;
}

void TypeBlockFlags::write_settings(Stream& stream) const {
    for (int i = 0; i < flag_count; ++i)
        stream.write_line(std::string(flag_table[i].key) + " = " + bool_text(flags[i]));
}

std::string_view TypeBlockFlags::key(Flag flag) { return flag_table[flag].key; }
std::string_view TypeBlockFlags::label(Flag flag) { return flag_table[flag].label; }

}  // namespace kelp
