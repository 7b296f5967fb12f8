/*
 * Answers questions about content kinds from constant tables. A file extension, a path, a URL's
 * path or a MIME text is turned into a kind number by a linear search, and that number then
 * indexes a second table for the MIME text, extension and group. Unlisted keys become kind 0, and
 * numbers past the last kind get fixed fallbacks, so no input makes a lookup fail. Extensions are
 * lower-cased here; MIME texts are compared as they come.
 */
#include "foundation/http/content_type.h"

#include <array>

#include "foundation/files/paths.h"
#include "foundation/text/text.h"
#include "foundation/url/url.h"

namespace kelp {

namespace {

struct KindRow {
    std::string_view mime;
    std::string_view extension;
    ContentGroup group;
};

// The position of a row is its kind number, so the rows must stay in the order of the content_type
// constants: kinds[6] has to be the HTML row because text_html is 6. A new kind needs its
// constant, a larger count and a row at the same place.
constexpr std::array<KindRow, content_type::count> kinds = {{
    {"*/*", "dat", ContentGroup::other},
    {"text/*", "txt", ContentGroup::text},
    {"image/*", "gif", ContentGroup::image},
    {"audio/*", "mp3", ContentGroup::audio},
    {"video/*", "dat", ContentGroup::video},
    {"text/plain", "txt", ContentGroup::text},
    {"text/html", "html", ContentGroup::text},
    {"text/javascript", "js", ContentGroup::text},
    {"image/jpeg", "jpg", ContentGroup::image},
    {"image/png", "png", ContentGroup::image},
    {"image/gif", "gif", ContentGroup::image},
    {"image/x-ms-bmp", "bmp", ContentGroup::image},
    {"application/x-shockwave-flash", "swf", ContentGroup::image},
    {"video/x-ms-wmv", "wmv", ContentGroup::video},
    {"audio/mpeg3", "mp3", ContentGroup::audio},
}};

struct KeyRow {
    std::string_view key;
    ContentType id;
};

// Constant tables: nothing is built at run time, so the first use from
// several threads at once needs no care.
constexpr KeyRow extension_map[] = {
    {"jpg", content_type::jpeg},   {"gif", content_type::gif},        {"png", content_type::png},
    {"bmp", content_type::bmp},    {"swf", content_type::flash},      {"htm", content_type::text_html},
    {"html", content_type::text_html}, {"shtml", content_type::text_html}, {"", content_type::text_html},
    {"txt", content_type::text_plain}, {"js", content_type::javascript},   {"wmv", content_type::wmv},
    {"mp3", content_type::mp3},
};

// Several texts may lead to one kind: both JavaScript spellings give 7. Wildcards are plain keys
// here, matched literally and not as patterns, so "image/webp" finds no row and gives 0, not
// image_any.
constexpr KeyRow mime_map[] = {
    {"*/*", content_type::any},
    {"text/*", content_type::text_any},
    {"image/*", content_type::image_any},
    {"audio/*", content_type::audio_any},
    {"video/*", content_type::video_any},
    {"text/plain", content_type::text_plain},
    {"text/html", content_type::text_html},
    {"text/javascript", content_type::javascript},
    {"application/x-javascript", content_type::javascript},
    {"image/jpeg", content_type::jpeg},
    {"image/png", content_type::png},
    {"image/gif", content_type::gif},
    {"image/x-ms-bmp", content_type::bmp},
    {"application/x-shockwave-flash", content_type::flash},
    {"video/x-ms-wmv", content_type::wmv},
    {"audio/x-mp3", content_type::mp3},
    {"audio/mp3", content_type::mp3},
};

template <std::size_t N>
ContentType look_up(const KeyRow (&map)[N], std::string_view key) {
    for (const auto& row : map)
        if (row.key == key) return row.id;
    return content_type::any;
}

}  // namespace

std::string_view content_type_mime(ContentType id) {
    return id < content_type::count ? kinds[id].mime : std::string_view();
}

std::string_view content_type_extension(ContentType id) {
    return id < content_type::count ? kinds[id].extension : std::string_view("dat");
}

ContentGroup content_type_group(ContentType id) {
    return id < content_type::count ? kinds[id].group : ContentGroup::other;
}

bool is_image_content_type(ContentType id) {
    return content_type_group(id) == ContentGroup::image;
}

ContentType content_type_from_extension(std::string_view extension) {
    return look_up(extension_map, to_lower(extension));
}

ContentType content_type_from_path(std::string_view path) {
    return content_type_from_extension(extension_of(path));
}

std::string mime_type_from_extension(std::string_view extension) {
    if (extension.empty()) return {};
    const std::string_view mime = content_type_mime(content_type_from_extension(extension));
    if (mime.empty() || mime.find('*') != std::string_view::npos) return {};
    return std::string(mime);
}

std::string mime_type_from_path(std::string_view path) {
    return mime_type_from_extension(extension_of(path));
}

ContentType content_type_from_mime(std::string_view mime) {
    return look_up(mime_map, mime);
}

// Unlike mime_type_from_path, this keeps the guesses: a path without an extension gives
// "text/html".
ContentType guess_content_type(std::string_view path, std::string& mime) {
    const ContentType id = content_type_from_path(path);
    mime = content_type_mime(id);
    return id;
}

ContentType guess_url_content_type(const Url& url, std::string& mime) {
    return guess_content_type(url.path(), mime);
}

}  // namespace kelp
