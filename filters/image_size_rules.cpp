#include "filters/image_size_rules.h"

#include <algorithm>

#include "filtering/html/html_tag.h"
#include "foundation/text/numbers.h"
#include "foundation/text/strings.h"

namespace kelp {

namespace {

// Past any valid size: a longer run of digits stays above it without overflowing.
constexpr std::int32_t kDigitsCap = 1000000;

// The decimal number of the ASCII digits at `at`; end is where they stop. False when no
// digit stands there.
bool read_digits(std::string_view text, std::size_t at, std::int32_t& value, std::size_t& end) {
    value = 0;
    end = at;
    while (end < text.size() && is_digit(text[end])) {
        value = std::min(value * 10 + (text[end] - '0'), kDigitsCap);
        ++end;
    }
    return end > at;
}

// Digits, 'x' or 'X', digits at `at`; end is where the digits read stop.
bool parse_size_at(std::string_view text, std::size_t at, ImageSize& size, std::size_t& end) {
    if (!read_digits(text, at, size.width, end)) return false;
    if (end >= text.size() || (text[end] != 'x' && text[end] != 'X')) return false;
    std::size_t after = end;
    if (!read_digits(text, end + 1, size.height, after)) return false;
    end = after;
    return true;
}

// The digits right after the first occurrence of the key.
bool number_after(std::string_view text, std::string_view key, std::int32_t& value) {
    const std::size_t at = text.find(key);
    std::size_t end = 0;
    return at != std::string_view::npos && read_digits(text, at + key.size(), value, end);
}

}  // namespace

SizeMatch size_match_from_text(std::string_view text, SizeMatch fallback) {
    const std::string mode = to_lower(text);
    if (mode == "min") return SizeMatch::min;
    if (mode == "exact") return SizeMatch::exact;
    if (mode == "any") return SizeMatch::any;
    return fallback;
}

std::string_view size_match_text(SizeMatch mode) {
    switch (mode) {
        case SizeMatch::min: return "min";
        case SizeMatch::exact: return "exact";
        default: return "any";
    }
}

bool ImageSizeRule::matches(std::int32_t width, std::int32_t height) const {
    switch (mode) {
        case SizeMatch::any: return true;
        case SizeMatch::min: {
            if (width < min_width || height < min_height) return false;
            const double ratio = height == 0 ? 0.0 : static_cast<double>(width) / height;
            return ratio >= min_ratio - 0.0001;
        }
        case SizeMatch::exact:
            return std::find(sizes.begin(), sizes.end(), ImageSize{width, height}) != sizes.end();
    }
    return false;
}

bool ImageSizeRule::accepts_every_size() const {
    if (mode == SizeMatch::any) return true;
    return mode == SizeMatch::min && min_width <= 1 && min_height <= 1 && !(min_ratio > 0);
}

std::optional<ImageSize> image_size_from_url_text(std::string_view text) {
    ImageSize size;
    std::size_t end = 0;
    std::size_t at = text.find("size=");
    if (at != std::string_view::npos && parse_size_at(text, at + 5, size, end) && size.is_valid())
        return size;
    if (number_after(text, "width=", size.width) && number_after(text, "height=", size.height) &&
        size.is_valid())
        return size;
    if (number_after(text, "w=", size.width) && number_after(text, "h=", size.height) && size.is_valid())
        return size;
    at = 0;
    while (at < text.size()) {
        if (parse_size_at(text, at, size, end) && size.is_valid()) return size;
        // On past the digits read here, or one character when there were none.
        at = end > at ? end + 1 : at + 1;
    }
    return std::nullopt;
}

std::optional<ImageSize> image_size_from_tag(const HtmlTag& tag) {
    const std::string width = tag.attribute("width");
    const std::string height = tag.attribute("height");
    if (!width.empty() || !height.empty()) return ImageSize{parse_int(width, 0), parse_int(height, 0)};
    return image_size_from_url_text(tag.attribute("src"));
}

}  // namespace kelp
