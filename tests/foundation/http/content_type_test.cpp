// Content kinds: their MIME texts, extensions and groups, and the look-ups
// by extension, path and MIME text.
#include <gtest/gtest.h>

#include <string>

#include "foundation/http/content_type.h"
#include "foundation/url/url.h"

using namespace kelp;

TEST(ContentType, KindTable) {
    // The ids are written as numbers on purpose: a changed order of kinds then shows up here. Ids
    // past 14 are not errors but give an empty MIME text, "dat" and the group other.
    const struct {
        ContentType id;
        std::string mime;
        std::string extension;
        ContentGroup group;
    } rows[] = {
        {0, "*/*", "dat", ContentGroup::other},
        {1, "text/*", "txt", ContentGroup::text},
        {2, "image/*", "gif", ContentGroup::image},
        {3, "audio/*", "mp3", ContentGroup::audio},
        {4, "video/*", "dat", ContentGroup::video},
        {5, "text/plain", "txt", ContentGroup::text},
        {6, "text/html", "html", ContentGroup::text},
        {7, "text/javascript", "js", ContentGroup::text},
        {8, "image/jpeg", "jpg", ContentGroup::image},
        {9, "image/png", "png", ContentGroup::image},
        {10, "image/gif", "gif", ContentGroup::image},
        {11, "image/x-ms-bmp", "bmp", ContentGroup::image},
        {12, "application/x-shockwave-flash", "swf", ContentGroup::image},
        {13, "video/x-ms-wmv", "wmv", ContentGroup::video},
        {14, "audio/mpeg3", "mp3", ContentGroup::audio},
        {15, "", "dat", ContentGroup::other},
        {99, "", "dat", ContentGroup::other},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(content_type_mime(row.id), row.mime) << row.id;
        EXPECT_EQ(content_type_extension(row.id), row.extension) << row.id;
        EXPECT_EQ(content_type_group(row.id), row.group) << row.id;
        // The group decides what is an image, not the MIME text, so kind 12 counts as one although
        // its text starts with "application/".
        EXPECT_EQ(is_image_content_type(row.id), row.group == ContentGroup::image) << row.id;
    }
    EXPECT_TRUE(is_image_content_type(content_type::flash));
}

// Case is ignored and an empty extension counts as HTML. An unknown one gives 0, and that includes
// "jpeg": only "jpg" is known.
TEST(ContentType, FromExtension) {
    const struct {
        std::string extension;
        ContentType id;
    } cases[] = {
        {"jpg", 8}, {"JPG", 8}, {"jpeg", 0}, {"gif", 10}, {"png", 9}, {"bmp", 11}, {"swf", 12},
        {"htm", 6}, {"html", 6}, {"SHTML", 6}, {"", 6}, {"txt", 5}, {"js", 7}, {"wmv", 13},
        {"mp3", 14}, {"zip", 0}, {"dat", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(content_type_from_extension(c.extension), c.id) << c.extension;
}

TEST(ContentType, FromPath) {
    const struct {
        std::string path;
        ContentType id;
        std::string mime;  // mime_type_from_path
    } cases[] = {
        {"/img/Photo.JPG", 8, "image/jpeg"},
        // A path without extension counts as HTML but is served without a type.
        {"/dir/", 6, ""},
        {"/index", 6, ""},
        {"/a.b/c", 6, ""},  // the dot lies before the last separator
        {"/x.", 6, ""},
        {"/x.jpeg", 0, ""},
        {"/x.mp3", 14, "audio/mpeg3"},
        {"/x.zip", 0, ""},
        {"/s/app.JS", 7, "text/javascript"},
        {"/page.Html", 6, "text/html"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(content_type_from_path(c.path), c.id) << c.path;
        EXPECT_EQ(mime_type_from_path(c.path), c.mime) << c.path;
    }
    EXPECT_EQ(mime_type_from_extension("html"), "text/html");
    // The empty result for a path without extension comes from the same rule for the extension
    // alone.
    EXPECT_EQ(mime_type_from_extension(""), "");
}

// This is not the exact reverse of the kind table: two texts lead to kind 7 and two others to 14,
// while the text that 14 itself writes is not found. A caller has to cut off parameters and spaces
// and settle the case first, since "Text/HTML" gives 0.
TEST(ContentType, FromMime) {
    const struct {
        std::string mime;
        ContentType id;
    } cases[] = {
        {"*/*", 0}, {"text/*", 1}, {"image/*", 2}, {"audio/*", 3}, {"video/*", 4},
        {"text/plain", 5}, {"text/html", 6}, {"text/javascript", 7}, {"application/x-javascript", 7},
        {"image/jpeg", 8}, {"image/png", 9}, {"image/gif", 10}, {"image/x-ms-bmp", 11},
        {"application/x-shockwave-flash", 12}, {"video/x-ms-wmv", 13}, {"audio/x-mp3", 14},
        {"audio/mp3", 14},
        {"audio/mpeg3", 0},               // the text of 14 is not a key
        {"Text/HTML", 0},                 // exact comparison
        {"text/html; charset=utf-8", 0},  // no parameters
        {" text/html", 0},
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(content_type_from_mime(c.mime), c.id) << c.mime;
}

TEST(ContentType, Guess) {
    std::string mime;
    EXPECT_EQ(guess_content_type("/x.zip", mime), 0u);
    EXPECT_EQ(mime, "*/*");
    EXPECT_EQ(guess_content_type("/pics/a.png", mime), 9u);
    EXPECT_EQ(mime, "image/png");

    // Only the path of the URL counts: ".jpg" in the query and ".js" in the fragment are ignored,
    // and "b.GIF" gives kind 10.
    EXPECT_EQ(guess_url_content_type(Url("http://h/a/b.GIF?x=1.jpg#y.js"), mime), 10u);
    EXPECT_EQ(mime, "image/gif");
    // A URL with only a host has no extension, so it counts as HTML, and here the MIME text says
    // so as well.
    EXPECT_EQ(guess_url_content_type(Url("http://h"), mime), 6u);
    EXPECT_EQ(mime, "text/html");
}
