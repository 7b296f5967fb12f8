/*
 * Checks how a list of MIME types turns loosely typed words into patterns, keeps them sorted and
 * without duplicates, and answers two questions from them. contains compares a MIME text with the
 * patterns, while accepts_kind looks up a numeric content kind in flags that were set as entries
 * were added. The two can therefore differ: "audio/mpeg3" is contained but sets no flag. to_text
 * and write give the patterns back, and clear resets both patterns and flags.
 */
#include "filtering/lists/mime_type_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/streams/memory_stream.h"

namespace kelp {
namespace {

TEST(MimeTypeListTest, NormalisesWordsToPatterns) {
    const struct {
        const char* entry;
        const char* pattern;
    } cases[] = {
        {"html", "text/html"},
        {"HTM", "text/html"},
        {"jpeg", "image/jpeg"},
        {"jpg", "image/jpeg"},
        {"png", "image/png"},
        {"gif", "image/gif"},
        {"swf", "application/x-shockwave-flash"},
        {"Shockwave", "application/x-shockwave-flash"},
        {"flash", "application/x-shockwave-flash"},
        {"javascript", "application/x-javascript"},
        {"js", "application/x-javascript"},
        {"script", "application/x-javascript"},
        {"image", "image/*"},
        {" audio\t", "audio/*"},
        {"zip", "zip/*"},
        {"*", "*/*"},
        {"*/*", "*/*"},
        {"*foo", "*/*"},
        {"Image/GIF", "image/gif"},
        {"image/", "image/*"},
        {"image/*", "image/*"},
        {"image/*x", "image/*"},
        {"image\\*", "image/*"},
        {"image\\", "image/*"},
        {"image\\gif", "image\\gif"},
        {"text/html/x", "text/html/x"},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(MimeTypeList::normalise(c.entry), c.pattern) << c.entry;
}

TEST(MimeTypeListTest, KeepsSortedPatternsAndKindFlags) {
    MimeTypeList list;
    // CR and LF each end a line, blank lines add nothing, and the second "text/html" merges with
    // the first.
    list.add_list("js\r\nIMAGE\ntext/html\r\n\r\n   \rtext/html");
    EXPECT_EQ(list.patterns(), (std::set<std::string, std::less<>>{"application/x-javascript", "image/*", "text/html"}));
    EXPECT_EQ(list.to_text(), "application/x-javascript\r\nimage/*\r\ntext/html\r\n");
    for (ContentType id = 0; id < 16; ++id) {
        // javascript, html and the image group (Flash included).
        bool expected = id == 2 || id == 6 || id == 7 || (id >= 8 && id <= 12);
        EXPECT_EQ(list.accepts_kind(id), expected) << id;
    }

    MemoryStream out;
    list.write(out, "types");
    EXPECT_EQ(out.text(), "types = application/x-javascript\r\ntypes = image/*\r\ntypes = text/html\r\n");

    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.to_text(), "");
    EXPECT_FALSE(list.accepts_kind(6));
    EXPECT_FALSE(list.contains("text/html"));
}

struct ContainsCase {
    const char* mime;
    bool contained;
};

TEST(MimeTypeListTest, ContainsTypesByPatternOrTypeWildcard) {
    MimeTypeList list;
    list.add_list("image\ntext/html\naudio/mpeg3");
    const ContainsCase cases[] = {
        {"image/gif", true},
        {" Image/GIF ", true},
        {"image/", true},
        {"image", false},
        {"text/html", true},
        {"TEXT/HTML", true},
        {"text/plain", false},
        {"text/html; charset=utf-8", false},  // callers pass the bare type
        {"audio/mpeg3", true},
        {"audio/mp3", false},
        {"video/x-ms-wmv", false},
        {"", false},
    };
    for (const ContainsCase& c : cases) EXPECT_EQ(list.contains(c.mime), c.contained) << c.mime;
}

TEST(MimeTypeListTest, StarSelectsEverything) {
    MimeTypeList list;
    list.add("*");
    EXPECT_EQ(list.to_text(), "*/*\r\n");
    EXPECT_TRUE(list.contains("application/zip"));
    EXPECT_TRUE(list.contains("nonsense"));
    for (ContentType id = 0; id < 20; ++id) EXPECT_TRUE(list.accepts_kind(id)) << id;
}

TEST(MimeTypeListTest, TypesOutsideTheKindTableSetNoFlag) {
    MimeTypeList list;
    list.add("audio/mpeg3");  // the MIME text of the mp3 kind, which maps to no kind
    EXPECT_TRUE(list.contains("audio/mpeg3"));
    EXPECT_FALSE(list.accepts_kind(14));
    list.add("audio/mp3");
    EXPECT_TRUE(list.accepts_kind(14));
    // Kind 3 is reached only through the whole audio group below, not by "audio/mp3".
    EXPECT_FALSE(list.accepts_kind(3));
    EXPECT_FALSE(list.accepts_kind(99));

    MimeTypeList group;
    group.add("audio");
    EXPECT_TRUE(group.accepts_kind(14));
    EXPECT_TRUE(group.accepts_kind(3));
    EXPECT_FALSE(group.accepts_kind(13));
    EXPECT_FALSE(group.accepts_kind(99));
}

TEST(MimeTypeListTest, EditorTextReadsBack) {
    MimeTypeList list;
    list.add_list("flash\nvideo\n*/*x");
    MimeTypeList again;
    again.add_list(list.to_text());
    EXPECT_EQ(again.patterns(), list.patterns());
    EXPECT_EQ(again.to_text(), list.to_text());
}

}  // namespace
}  // namespace kelp
