// The fifteen content kinds by which the filters reason about requests and
// responses, with their MIME texts, file extensions and groups.
#pragma once

#include <string>
#include <string_view>

namespace kelp {

class Url;

// A content kind, 0..14; any other value reads as "other".
using ContentType = unsigned;

namespace content_type {
inline constexpr ContentType any = 0;          // "*/*"
inline constexpr ContentType text_any = 1;     // "text/*"
inline constexpr ContentType image_any = 2;    // "image/*"
inline constexpr ContentType audio_any = 3;    // "audio/*"
inline constexpr ContentType video_any = 4;    // "video/*"
inline constexpr ContentType text_plain = 5;
inline constexpr ContentType text_html = 6;
inline constexpr ContentType javascript = 7;
inline constexpr ContentType jpeg = 8;
inline constexpr ContentType png = 9;
inline constexpr ContentType gif = 10;
inline constexpr ContentType bmp = 11;
inline constexpr ContentType flash = 12;
inline constexpr ContentType wmv = 13;
inline constexpr ContentType mp3 = 14;
inline constexpr ContentType count = 15;
}  // namespace content_type

// The group of a content kind; the wildcards 0..4 stand for their group.
enum class ContentGroup : unsigned { other = 0, text = 1, image = 2, audio = 3, video = 4 };

// "text/html" for 6, ...; empty outside 0..14.
std::string_view content_type_mime(ContentType id);
// The extension that names the null object of a kind; "dat" outside 0..14.
std::string_view content_type_extension(ContentType id);
ContentGroup content_type_group(ContentType id);
// The image group, Flash included.
bool is_image_content_type(ContentType id);

// The kind of a file extension, compared ignoring case; the empty extension
// counts as HTML, an unlisted one as 0.
ContentType content_type_from_extension(std::string_view extension);
// The kind of the extension of a path (HTML for a path without extension).
ContentType content_type_from_path(std::string_view path);
// The MIME text of an extension for files served as they are; empty for an
// empty or unlisted extension and for the wildcard kinds.
std::string mime_type_from_extension(std::string_view extension);
std::string mime_type_from_path(std::string_view path);
// The kind of a MIME text, compared exactly (callers lower-case it and drop
// its parameters first); 0 when unlisted.
ContentType content_type_from_mime(std::string_view mime);

// The kind a path is expected to hold, and its MIME text ("*/*" when unlisted).
ContentType guess_content_type(std::string_view path, std::string& mime);
// The same for the path of a URL.
ContentType guess_url_content_type(const Url& url, std::string& mime);

}  // namespace kelp
