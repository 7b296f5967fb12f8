// Image sizes: the "WxH" value type, reading width and height from the first
// bytes of an image, and the cheap tests of whether a type text or a path
// names an image.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelp {

class Url;

// Width and height, both 0 when nothing is known.
struct ImageSize {
    std::int32_t width = 0;
    std::int32_t height = 0;

    // Both values lie in 1..4000.
    bool is_valid() const;

    // Resets to 0 by 0, then reads the width from the first run of ASCII digits
    // and the height from the next one; anything else around them is skipped.
    // A run too long for 32 bits saturates, which leaves the size invalid.
    void parse(std::string_view text);

    // Width, "x", height in decimal ("468x60"), valid or not.
    std::string to_text() const;

    bool operator==(const ImageSize&) const = default;
};

// Reads the size from the header of a JPEG, GIF, PNG, BMP or Flash image at
// the start of `data` (the first part of a body). True when one of them gave a
// size, which is not checked for validity. Every read stays inside `data`; a
// header cut short gives no size, and values beyond 32 bits saturate.
bool sniff_image_size(std::string_view data, ImageSize& size);

// The text contains "image" or "gif" (case-sensitive).
bool is_image_mime_text(std::string_view text);

// The path ends in ".jpg", ".gif", ".bmp" or ".swf", ignoring case, with
// something before the dot.
bool path_has_image_extension(std::string_view path);

// path_has_image_extension of the URL's path; host and query are not looked at.
bool url_has_image_extension(const Url& url);

}  // namespace kelp
