#include "filtering/content/file_type_detection.h"

#include <algorithm>

namespace kelp {

namespace {

// Every signature rule reads within this many leading bytes.
constexpr std::size_t minimum_length = 30;

bool lower_equals(std::uint8_t byte, char lower) {
    std::uint8_t folded = (byte >= 'A' && byte <= 'Z') ? static_cast<std::uint8_t>(byte + 32) : byte;
    return folded == static_cast<std::uint8_t>(lower);
}

// bytes[at..] equals `text` exactly.
bool bytes_are(const std::uint8_t* bytes, std::size_t at, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (bytes[at + i] != static_cast<std::uint8_t>(text[i])) return false;
    return true;
}

// bytes[at..] equals the lower-case `text` in any case.
bool bytes_are_any_case(const std::uint8_t* bytes, std::size_t at, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!lower_equals(bytes[at + i], text[i])) return false;
    return true;
}

// The signature rules, chosen by the first byte; Unknown when none holds.
// The caller guarantees at least minimum_length bytes.
FileKind signature_kind(const std::uint8_t* b) {
    switch (b[0]) {
    case 0x00:
        if (b[1] == 0x00 && b[2] == 0x01 && b[3] >= 0xB0) return FileKind::Mpg;
        if (b[1] == 0x00 && b[2] == 0x01 && b[3] == 0x00) return FileKind::Icon;
        break;
    case 0x01:
        if (b[1] == 0x00 && b[2] == 0x09) return FileKind::Wmf;
        break;
    case 0x1F:
        if (b[1] == 0x8B) return FileKind::Gzip;
        break;
    case '%':
        if (bytes_are(b, 1, "PDF-")) return FileKind::Pdf;
        break;
    case '0':
        if (b[1] == 0x26 && b[2] == 0xB2) return FileKind::Wmv;
        break;
    case '<':
        if (b[1] == '!' && bytes_are_any_case(b, 2, "doct")) return FileKind::Html;
        if (bytes_are_any_case(b, 1, "html")) return FileKind::Html;
        break;
    case 'B':
        if (b[1] == 'M' && b[6] == 0x00) return FileKind::Bitmap;
        break;
    case 'F':
        // Uncompressed Flash: version below 30 and a length below 16 MiB that is not 0.
        if (bytes_are(b, 1, "WS") && b[3] < 30 && (b[4] | b[5] | b[6]) != 0 && b[7] == 0x00)
            return FileKind::Shockwave;
        break;
    case 'G':
        if (bytes_are(b, 1, "IF")) return FileKind::Gif;
        break;
    case 'I':
        if (bytes_are(b, 1, "D3")) return FileKind::Mp3;
        break;
    case 'M':
        // A program's DOS stub with a header of at least 64 bytes.
        if (b[1] == 'Z' && (b[24] | (b[25] << 8)) >= 64) return FileKind::Executable;
        break;
    case 'O':
        if (bytes_are(b, 1, "ggS")) return FileKind::Ogg;
        break;
    case 'P':
        if (b[1] == 'K' && b[2] == 0x03) return FileKind::Pkzip;
        break;
    case 'R':
        if (bytes_are(b, 1, "IF") && bytes_are(b, 8, "WAV")) return FileKind::Wav;
        if (bytes_are(b, 1, "IF") && bytes_are(b, 8, "AVI")) return FileKind::Avi;
        if (bytes_are(b, 1, "ar!") && b[4] == 0x1A) return FileKind::Rar;
        break;
    case '`':
        if (b[1] == 0xEA && b[10] == 0x02) return FileKind::Arj;
        break;
    case 0x89:
        if (bytes_are(b, 1, "PNG") && b[4] == 0x0D) return FileKind::Png;
        break;
    case 0xCA:
        if (b[1] == 0xFE && b[2] == 0xBA && b[3] == 0xBE) return FileKind::Java;
        break;
    case 0xFF:
        // An MPEG audio frame begins with eleven set bits; FF FE is the byte-order
        // mark of UTF-16 little-endian text, not audio.
        if ((b[1] & 0xE0) == 0xE0 && b[1] != 0xFE) return FileKind::Mp3;
        if (b[1] == 0xD8 && bytes_are(b, 6, "JFIF")) return FileKind::Jpeg;
        break;
    default:
        break;
    }
    return FileKind::Unknown;
}

// Control bytes that still belong to text: bell, tab, line feed, vertical tab,
// carriage return and escape.
bool is_text_control(std::uint8_t c) {
    return c == 0x07 || c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0D || c == 0x1B;
}

}  // namespace

FileKind detect_file_kind(const std::uint8_t* bytes, std::size_t length) {
    if (bytes == nullptr || length < minimum_length) return FileKind::Unknown;

    FileKind kind = signature_kind(bytes);
    if (kind != FileKind::Unknown) return kind;

    if (bytes[4] == 'm' && (bytes_are(bytes, 5, "dat") || bytes_are(bytes, 5, "oov")))
        return FileKind::Mov;

    std::size_t line_feeds = 0;
    for (std::size_t i = 0; i < length; ++i) {
        std::uint8_t c = bytes[i];
        if (c < 0x20 && !is_text_control(c)) return FileKind::Binary;
        if (c == 0x0A) ++line_feeds;
    }

    // Only the first at sign counts: "@echo" makes a batch file.
    const std::uint8_t* end = bytes + (length - 5);
    const std::uint8_t* at = std::find(bytes, end, static_cast<std::uint8_t>('@'));
    if (at != end && bytes_are_any_case(at, 1, "echo")) return FileKind::Batch;

    return line_feeds > 0 ? FileKind::Text : FileKind::Unknown;
}

FileKind detect_body_file_kind(std::string_view body) {
    return detect_file_kind(reinterpret_cast<const std::uint8_t*>(body.data()),
                            std::min(body.size(), file_kind_sniff_length));
}

}  // namespace kelp
