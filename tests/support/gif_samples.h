// Small animated GIF images made byte by byte: two frames of one pixel, black then white,
// that loop forever, with a comment of any length that may come before the looping
// extension. Browsers and image tools read them as valid images.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

namespace kelp::test {

// The looping extension (NETSCAPE2.0, repeated forever) as it stands in the images below.
inline std::string gif_loop_extension() { return std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19); }

// A comment extension holding `length` bytes of text, in sub-blocks of up to 255 bytes.
inline std::string gif_comment(std::size_t length) {
    std::string comment("\x21\xFE", 2);
    while (length > 0) {
        const std::size_t part = std::min<std::size_t>(length, 255);
        comment += static_cast<char>(part);
        comment.append(part, 'c');
        length -= part;
    }
    comment += '\0';
    return comment;
}

// The animation; a comment of `comment_length` bytes (none for 0) stands between the colour
// table and the looping extension; without `loop` the animation has no looping extension.
inline std::string animated_gif(std::size_t comment_length = 0, bool loop = true) {
    using namespace std::string_literals;
    // Header, 1x1 screen with a global table of two colours: black and white.
    std::string gif = "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF"s;
    if (comment_length > 0) gif += gif_comment(comment_length);
    if (loop) gif += gif_loop_extension();
    // Each frame: a control extension with a delay of 0.2 s, the image descriptor, and
    // the pixel coded with a minimum code size of 2 (clear, the colour index, end).
    const std::string control = "\x21\xF9\x04\x00\x14\x00\x00\x00"s;
    const std::string descriptor = "\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00"s;
    gif += control + descriptor + "\x02\x02\x44\x01\x00"s;
    gif += control + descriptor + "\x02\x02\x4C\x01\x00"s;
    return gif + "\x3B";
}

}  // namespace kelp::test
