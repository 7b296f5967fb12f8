// Character references read as a browser reads them in attribute values.
#include "foundation/html/character_references.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelp {
namespace {

TEST(CharacterReferences, AreReadAsInAttributeValues) {
    struct Case {
        std::string text;
        std::string decoded;
    };
    const std::vector<Case> cases = {
        {"plain text", "plain text"},
        {"&#40;&#x29;&#X3b;&#59", "();;"},
        {"&#0;&#xD800;&#99999999999;", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"&#233;&#x20AC;&#x1F600;", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"&quot;&apos;&lpar;&rpar;&semi;&Tab;&NewLine;&sol;&colon;", "\"'();\t\n/:"},
        {"&nbsp;", "\xC2\xA0"},
        // Without the ";" only the legacy names, and not before a letter, a digit or "=".
        {"a&amp b&ampx c&amp=d &quot &lpar", "a& b&ampx c&amp=d \" &lpar"},
        {"&unknown; &#; &#x; & &;", "&unknown; &#; &#x; & &;"},
        {"&", "&"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_character_references(c.text), c.decoded) << c.text;
}

}  // namespace
}  // namespace kelp
