/*
 * Maps a file kind to one of eight switches and carries those switches between settings lines, the
 * flags array and the editor form. A single table, indexed by flag, supplies the key and label
 * wherever either is needed, so reading, writing and drawing agree on names. Kinds are reduced to
 * their group before a switch is consulted.
 */
#include "filtering/content/type_block_flags.h"

#include <string>

#include "foundation/html/html_widgets.h"
#include "foundation/streams/stream.h"
#include "foundation/text/strings.h"

namespace kelp {

namespace {

struct FlagInfo {
    std::string_view key;
    std::string_view label;
};

// Rows stand in the order of the Flag enumerators, since the row index also picks the element of
// flags; moving one row alone would tie its key to another switch.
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

bool TypeBlockFlags::set(std::string_view key, std::string_view value) {
    for (int i = 0; i < flag_count; ++i) {
        if (key == flag_table[i].key) {
            // The key counts as handled whatever the value says; an unreadable value turns the
            // flag off instead of keeping its old state.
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

std::string TypeBlockFlags::settings_form(std::string_view title) const {
    // Draws flag_count / 2 = 4 boxes from `first`: Executables (0) covers 0 to 3, Audio (4) covers
    // 4 to 7.
    auto column = [this](int first) {
        std::string text;
        for (int i = first; i < first + flag_count / 2; ++i) {
            if (i > first) text += "<br>\r\n";
            text += html_checkbox(flag_table[i].label, flag_table[i].key, "1", flags[i]);
        }
        return text;
    };
    return html_label(std::string(title) + ":", "") +
           "<br>\r\n<table border=0 cellpadding=0>\r\n<tr valign=\"top\"><td>" + column(Executables) +
           "\r\n</td><td>\r\n" + column(Audio) + "</td></tr></table><br>\r\n";
}

// The flag is an unchecked index, so it must be one of the eight enumerators.
std::string_view TypeBlockFlags::key(Flag flag) { return flag_table[flag].key; }
std::string_view TypeBlockFlags::label(Flag flag) { return flag_table[flag].label; }

}  // namespace kelp
