#include "filtering/content/image_size.h"

#include <array>
#include <cstdlib>
#include <limits>

#include <zlib.h>

#include "foundation/files/paths.h"
#include "foundation/text/numbers.h"
#include "foundation/text/strings.h"
#include "foundation/url/url.h"

namespace kelp {

namespace {

constexpr std::int32_t largest_size = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t largest_valid = 4000;

// Headers shorter than this never give a size (JPEG and GIF rules).
constexpr std::size_t minimum_header = 16;

std::int32_t saturate(std::int64_t value) {
    if (value > largest_size) return largest_size;
    if (value < -largest_size) return -largest_size;
    return static_cast<std::int32_t>(value);
}

unsigned byte_at(std::string_view data, std::size_t at) { return static_cast<unsigned char>(data[at]); }

unsigned be16(std::string_view d, std::size_t at) { return byte_at(d, at) << 8 | byte_at(d, at + 1); }
unsigned le16(std::string_view d, std::size_t at) { return byte_at(d, at) | byte_at(d, at + 1) << 8; }

std::uint32_t be32(std::string_view d, std::size_t at) {
    return std::uint32_t(be16(d, at)) << 16 | be16(d, at + 2);
}
std::uint32_t le32(std::string_view d, std::size_t at) {
    return le16(d, at) | std::uint32_t(le16(d, at + 2)) << 16;
}

// Looks at every position for a start-of-frame segment (C0..C3) whose height
// and width high bytes are at most 50, which keeps a stray FF C0 in compressed
// data from giving a huge size. Only data that begins like a JPEG is scanned,
// so another format never gets a size from here.
bool jpeg_size(std::string_view d, ImageSize& size) {
    if (d.size() < minimum_header || byte_at(d, 0) != 0xFF || byte_at(d, 1) != 0xD8) return false;
    for (std::size_t i = 0; i + 9 < d.size(); ++i) {
        if (byte_at(d, i) == 0xFF && (byte_at(d, i + 1) & 0xFC) == 0xC0 && byte_at(d, i + 5) <= 50 &&
            byte_at(d, i + 7) <= 50) {
            size.height = static_cast<std::int32_t>(be16(d, i + 5));
            size.width = static_cast<std::int32_t>(be16(d, i + 7));
            return true;
        }
    }
    return false;
}

// The logical screen size of a GIF.
bool gif_size(std::string_view d, ImageSize& size) {
    if (d.size() < minimum_header || !d.starts_with("GIF")) return false;
    size.width = static_cast<std::int32_t>(le16(d, 6));
    size.height = static_cast<std::int32_t>(le16(d, 8));
    return true;
}

// The IHDR chunk that must follow a PNG's signature.
bool png_size(std::string_view d, ImageSize& size) {
    if (d.size() < 24 || !d.starts_with("\x89PNG\r\n\x1A\n") || d.substr(12, 4) != "IHDR") return false;
    size.width = saturate(be32(d, 16));
    size.height = saturate(be32(d, 20));
    return true;
}

// A Windows bitmap: the old 12-byte core header with 16-bit values, or one of
// the later headers with signed 32-bit values, where a negative height means
// rows stored top down.
bool bmp_size(std::string_view d, ImageSize& size) {
    if (d.size() < 22 || !d.starts_with("BM")) return false;
    std::uint32_t header = le32(d, 14);
    if (header == 12) {
        size.width = static_cast<std::int32_t>(le16(d, 18));
        size.height = static_cast<std::int32_t>(le16(d, 20));
        return true;
    }
    if (header < 16 || d.size() < 26) return false;
    auto width = static_cast<std::int32_t>(le32(d, 18));
    auto height = static_cast<std::int32_t>(le32(d, 22));
    if (width < 0) return false;
    size.width = width;
    size.height = saturate(std::llabs(static_cast<long long>(height)));
    return true;
}

// The frame rectangle of a Flash movie in twips: 5 bits giving the field width
// n, then Xmin, Xmax, Ymin and Ymax as signed n-bit values.
constexpr std::size_t rect_bytes = 17;  // 5 + 4 * 31 bits at most

bool rect_size(const unsigned char* rect, std::size_t length, ImageSize& size) {
    if (length == 0) return false;
    unsigned bits = rect[0] >> 3;
    std::size_t needed = (5 + 4 * bits + 7) / 8;
    if (bits == 0 || length < needed) return false;
    std::size_t position = 5;
    auto field = [&]() {
        std::int64_t value = 0;
        for (unsigned i = 0; i < bits; ++i, ++position)
            value = value << 1 | ((rect[position / 8] >> (7 - position % 8)) & 1);
        if (value & (std::int64_t(1) << (bits - 1))) value -= std::int64_t(1) << bits;
        return value;
    };
    std::int64_t x_min = field(), x_max = field(), y_min = field(), y_max = field();
    if (x_max < x_min || y_max < y_min) return false;
    size.width = saturate((x_max - x_min) / 20);
    size.height = saturate((y_max - y_min) / 20);
    return true;
}

// "FWS" movies carry the rectangle plainly after the 8-byte header; "CWS"
// movies zlib-compress everything after it, so only the first bytes are inflated.
bool swf_size(std::string_view d, ImageSize& size) {
    if (d.size() < 9 || d.substr(1, 2) != "WS") return false;
    std::string_view body = d.substr(8);
    if (d[0] == 'F') {
        return rect_size(reinterpret_cast<const unsigned char*>(body.data()), body.size(), size);
    }
    if (d[0] != 'C') return false;
    std::array<unsigned char, rect_bytes> rect{};
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    stream.avail_in = static_cast<uInt>(std::min<std::size_t>(body.size(), std::numeric_limits<uInt>::max()));
    stream.next_out = rect.data();
    stream.avail_out = static_cast<uInt>(rect.size());
    inflate(&stream, Z_SYNC_FLUSH);
    std::size_t produced = rect.size() - stream.avail_out;
    inflateEnd(&stream);
    return rect_size(rect.data(), produced, size);
}

}  // namespace

bool ImageSize::is_valid() const {
    return width >= 1 && width <= largest_valid && height >= 1 && height <= largest_valid;
}

void ImageSize::parse(std::string_view text) {
    width = 0;
    height = 0;
    std::size_t i = 0;
    for (std::int32_t* value : {&width, &height}) {
        while (i < text.size() && !is_digit(text[i])) ++i;
        std::int64_t number = 0;
        for (; i < text.size() && is_digit(text[i]); ++i) {
            number = number * 10 + (text[i] - '0');
            if (number > largest_size) number = largest_size;
        }
        *value = static_cast<std::int32_t>(number);
    }
}

std::string ImageSize::to_text() const { return format_int(width) + "x" + format_int(height); }

bool sniff_image_size(std::string_view data, ImageSize& size) {
    return jpeg_size(data, size) || gif_size(data, size) || png_size(data, size) || bmp_size(data, size) ||
           swf_size(data, size);
}

bool is_image_mime_text(std::string_view text) {
    return text.find("image") != std::string_view::npos || text.find("gif") != std::string_view::npos;
}

bool path_has_image_extension(std::string_view path) {
    for (std::string_view extension : {"jpg", "gif", "bmp", "swf"})
        if (is_in_domain(path, extension)) return true;
    return false;
}

bool url_has_image_extension(const Url& url) { return path_has_image_extension(url.path()); }

}  // namespace kelp
