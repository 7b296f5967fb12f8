// The eight block switches of file kinds that the File Type Filter holds.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "filtering/content/file_kind.h"

namespace kelp {

class Stream;

struct TypeBlockFlags {
    // In the order of the settings lines and of the editor form.
    enum Flag : int { Executables, Archives, Java, Javascript, Audio, Video, Animations, Images };
    static constexpr int flag_count = 8;

    std::array<bool, flag_count> flags{};  // all false

    bool get(Flag flag) const { return flags[flag]; }
    void set_flag(Flag flag, bool on) { flags[flag] = on; }

    // Whether a body of this kind is blocked: by its group's flag, or for Java
    // and Javascript by their own; other kinds are never blocked.
    bool blocks(FileKind kind) const;

    // Handles the eight keys ("block_executables" ...), matched exactly; the
    // value is read leniently with the default false. False for any other key.
    bool set(std::string_view key, std::string_view value);

    // The eight "key = true|false" lines.
    void write_settings(Stream& stream) const;

    // The editor's piece: the title as a label, then the check boxes of
    // executables, archives, java and javascript in one column and of audio,
    // video, animations and images in a second, each sending "1" when ticked.
    std::string settings_form(std::string_view title) const;

    // The settings key of a flag ("block_images").
    static std::string_view key(Flag flag);
    // The form label of a flag ("Images").
    static std::string_view label(Flag flag);
};

}  // namespace kelp
