// Which image sizes an Image Filter acts on (any size, a minimum size and width/height
// ratio, or one of a list of exact sizes), and the ways a page tells an image's size before
// the image itself is fetched: the tag's width and height, or numbers in its URL.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "filtering/content/image_size.h"

namespace kelp {

class HtmlTag;

enum class SizeMatch : std::uint8_t { any = 0, min = 1, exact = 2 };

// "min" gives min, "exact" exact, "any" any (ignoring case); anything else the fallback.
SizeMatch size_match_from_text(std::string_view text, SizeMatch fallback);
// "any", "min" or "exact".
std::string_view size_match_text(SizeMatch mode);

struct ImageSizeRule {
    SizeMatch mode = SizeMatch::any;
    std::int32_t min_width = 1;
    std::int32_t min_height = 1;
    double min_ratio = 0;
    // In the order read; duplicates and invalid sizes stay (an invalid one never matches).
    std::vector<ImageSize> sizes;

    // Mode any: every size. Mode min: at least the minimum width and height, and a
    // width/height ratio (0 for a height of 0) no more than 0.0001 below the minimum.
    // Mode exact: one of the sizes.
    bool matches(std::int32_t width, std::int32_t height) const;
    bool matches(const ImageSize& size) const { return matches(size.width, size.height); }
    // Whether the rule holds for every size, so that the size need not be found: mode any,
    // or mode min with a minimum of at most 1 by 1 and no positive ratio.
    bool accepts_every_size() const;
    bool needs_size() const { return !accepts_every_size(); }
};

// The first valid size that the text names: after "size=" as WxH, after "width=" and
// "height=", after "w=" and "h=", or WxH anywhere (case-sensitive, first occurrences).
std::optional<ImageSize> image_size_from_url_text(std::string_view text);

// The tag's "width" and "height" read as numbers when either is given (valid or not: a
// width of "100%" reads as 100), else the size that its "src" names.
std::optional<ImageSize> image_size_from_tag(const HtmlTag& tag);

}  // namespace kelp
