// The Image Filter's settings: the size rule and how a page tells a size, the action's
// texts, the keys, lines and form, and the two sets of defaults.
#include "filters/image_filter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "filtering/html/html_tag.h"
#include "filters/image_action.h"
#include "filters/image_size_rules.h"
#include "support/fake_request_context.h"
#include "support/filters_file.h"

namespace kelp {
namespace {

using test::written_settings;

// The reference points into the filter, so the filter must be kept alive while the settings are
// used. A filter of another type makes the cast throw std::bad_cast.
const ImageSettings& settings_of(const Filter& filter) {
    return dynamic_cast<const ImageFilter&>(filter).settings();
}

// Loading starts from the reset state and not from the defaults create() gives, so a key left out
// of the lines has its reset value.
std::unique_ptr<Filter> loaded(const std::string& lines) {
    std::unique_ptr<Filter> filter = ImageFilter::create();
    test::load_section_text(*filter, lines);
    return filter;
}

TEST(ImageSizeRule, MatchesByModeMinimumRatioAndExactSizes) {
    struct Case {
        const char* lines;
        int width, height;
        bool matches;
    };
    // The ratio is width by height with a small tolerance: against 2, a shortfall of 0.00005
    // passes and one of 0.0002 does not. Numbers may be hexadecimal or octal, so 0x10 by 010 is 16
    // by 8. Exact sizes are not matched turned round, and "468" without a height becomes 0x0,
    // which is no wildcard.
    const Case cases[] = {
        {"size_match = any\r\n", 1, 1, true},
        {"size_match = min\r\nmin_size = 468x60\r\nmin_ratio = 2.5\r\n", 468, 60, true},
        {"size_match = min\r\nmin_size = 468x60\r\nmin_ratio = 2.5\r\n", 100, 100, false},
        {"size_match = min\r\nmin_size = 468x60\r\nmin_ratio = 2.5\r\n", 468, 59, false},
        {"size_match = min\r\nmin_size = 468x60\r\nmin_ratio = 2.5\r\n", 467, 60, false},
        {"size_match = min\r\nmin_ratio = 2\r\n", 39999, 20000, true},  // 1.99995
        {"size_match = min\r\nmin_ratio = 2\r\n", 9999, 5000, false},   // 1.9998
        {"size_match = min\r\nmin_ratio = 0.5\r\n", 10, 0, false},      // no height: ratio 0
        {"size_match = min\r\nmin_width = 0x10\r\nmin_height = 010\r\n", 16, 8, true},
        {"size_match = min\r\nmin_width = 0x10\r\nmin_height = 010\r\n", 15, 8, false},
        {"size_match = EXACT\r\nsize = 468x60\r\nsize = 120x600\r\n", 120, 600, true},
        {"size_match = exact\r\nsize = 468x60\r\nsize = 120x600\r\n", 600, 120, false},
        {"size_match = exact\r\nsize = 0x0\r\nsize = 468\r\n", 468, 60, false},
        {"size_match = sideways\r\nmin_size = 500x500\r\n", 1, 1, true},  // unknown: any
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lines) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        const auto filter = loaded(c.lines);
        EXPECT_EQ(settings_of(*filter).size_rule.matches(c.width, c.height), c.matches);
    }
}

TEST(ImageSizeRule, AcceptsEverySizeOnlyWithoutALimit) {
    ImageSizeRule rule;
    EXPECT_TRUE(rule.accepts_every_size());
    rule.mode = SizeMatch::min;
    EXPECT_TRUE(rule.accepts_every_size()) << "1 by 1, ratio 0";
    // With a real limit the rule cannot decide until a size is known, which is what needs_size()
    // reports.
    rule.min_ratio = 3;
    EXPECT_TRUE(rule.needs_size());
    // Put back to zero so that the width alone is tested. 2 is the smallest width that counts as a
    // limit, as 1 and 0 shut out no image.
    rule.min_ratio = 0;
    rule.min_width = 2;
    EXPECT_TRUE(rule.needs_size());
    rule.min_width = 0;
    EXPECT_TRUE(rule.accepts_every_size());
    // An exact rule needs a size even though no size was added to its list here.
    rule.mode = SizeMatch::exact;
    EXPECT_TRUE(rule.needs_size());
}

TEST(ImageSizeRule, FindsSizesInUrlTexts) {
    struct Case {
        const char* text;
        int width, height;  // 0 by 0: none
    };
    // Named parameters are tried before the scan for digits, "x", digits. Sides run from 1 to
    // 4000: 5000 is refused and the scan goes on to 88x31, and the 0x0 pairs are passed over until
    // 728x90. The digits must touch the "x", and a number too long for an int is refused and does
    // not wrap.
    const Case cases[] = {
        {"/ad?size=300x250&x=1", 300, 250},
        {"/ad?SIZE=300x250", 300, 250},  // case-sensitive: the scan finds it anyway
        {"/ad?width=300&height=250", 300, 250},
        {"/ad?height=250&width=300", 300, 250},
        {"/ad?w=120&h=600", 120, 600},
        {"/img/banner_468x60.gif", 468, 60},
        {"/img/banner_468X60.gif", 468, 60},
        {"/ad?w=5000&h=60/pic_88x31.gif", 88, 31},  // w= too wide: on to the scan
        {"/ad?size=0x0/0x0_728x90.gif", 728, 90},
        {"/x/10x/20.gif", 0, 0},
        {"/x/4001x1.gif", 0, 0},
        {"/x/4000x1.gif", 4000, 1},
        {"/x/99999999999999999999x5.gif", 0, 0},
        {"/plain.gif", 0, 0},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<ImageSize> size = image_size_from_url_text(c.text);
        if (c.width == 0) {
            // The message is built only if the check fails, which is when there is a size, so the
            // empty optional is not dereferenced.
            EXPECT_FALSE(size.has_value()) << size->to_text();
            continue;
        }
        // Must be an ASSERT: it leaves the test before the next line would dereference an empty
        // optional.
        ASSERT_TRUE(size.has_value());
        EXPECT_EQ(*size, (ImageSize{c.width, c.height}));
    }
}

TEST(ImageSizeRule, FindsSizesInTags) {
    auto tag_with = [](std::initializer_list<std::pair<const char*, const char*>> attributes) {
        HtmlTag tag("img", false);
        for (const auto& [name, value] : attributes) tag.set_attribute(name, value, '"');
        return tag;
    };
    // The attributes win over the 1x1 in the address. Comparing an optional with a plain size is
    // also fine when it is empty: it is then simply unequal.
    EXPECT_EQ(image_size_from_tag(tag_with({{"width", "468"}, {"height", "60"}, {"src", "/a_1x1.gif"}})),
              (ImageSize{468, 60}));
    EXPECT_EQ(image_size_from_tag(tag_with({{"width", "100%"}})), (ImageSize{100, 0}));
    // One attribute is enough to keep the address from being searched; the missing side is 0 and
    // is not taken from 88x31.
    EXPECT_EQ(image_size_from_tag(tag_with({{"height", "60"}, {"src", "/a_88x31.gif"}})), (ImageSize{0, 60}));
    EXPECT_EQ(image_size_from_tag(tag_with({{"src", "/a_88x31.gif"}})), (ImageSize{88, 31}));
    EXPECT_FALSE(image_size_from_tag(tag_with({{"src", "/a.gif"}})).has_value());

    // A width in per cent matches no rule that needs a height or a ratio.
    ImageSizeRule rule;
    rule.mode = SizeMatch::min;
    rule.min_ratio = 1;
    // Without a height the ratio counts as 0, below the 1 asked for.
    EXPECT_FALSE(rule.matches(ImageSize{100, 0}));
}

TEST(ImageAction, ReadsAndWritesItsTexts) {
    struct Case {
        const char* text;
        BlockKind kind;
        const char* url;
        const char* written;
    };
    // The kind is trimmed and read in any case, and "substitute" and "redirect" are other words
    // for replace. Unknown or empty text means delete. A delete keeps the address it was given but
    // is written without it, so that text does not read back the same.
    const Case cases[] = {
        {"delete", kImageDelete, "", "delete"},
        {"  Replace : /x.gif ", kImageReplace, "/x.gif", "replace:/x.gif"},
        {"substitute", kImageReplace, "", "replace"},
        {"redirect:http://h/x.gif", kImageReplace, "http://h/x.gif", "replace:http://h/x.gif"},
        {"delete:/kept.gif", kImageDelete, "/kept.gif", "delete"},
        {"vanish", kImageDelete, "", "delete"},
        {"", kImageDelete, "", "delete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const BlockAction action = parse_image_action(c.text);
        EXPECT_EQ(action.kind(), c.kind);
        EXPECT_EQ(action.url(), c.url);
        EXPECT_EQ(image_action_text(action), c.written);
    }
}

TEST(ImageFilter, ANewFilterAndAResetOneHaveTheirOwnDefaults) {
    const std::unique_ptr<Filter> made = ImageFilter::create();
    const std::string written = written_settings(*made);
    // A new filter differs from a reset one in its 1x1 minimum, in keeping images of the same
    // domain and in its "src_include = *" line.
    EXPECT_NE(written.find("\r\nsize_match = any\r\nmin_size = 1x1\r\nmin_ratio = 0\r\nkeep_maps = false\r\n"
                           "keep_same_domain = true\r\naction = delete\r\nsrc_include = *\r\n"),
              std::string::npos)
        << written;
    // The same lines read into a reset filter restore it.
    EXPECT_EQ(written_settings(*loaded(written)), written);
    EXPECT_EQ(written_settings(*made->clone()), written);

    const std::unique_ptr<Filter> reset = loaded("name = Bare\r\nenabled = true\r\ninclude = *\r\n");
    const ImageSettings& settings = settings_of(*reset);
    EXPECT_FALSE(settings.keep_same_domain);
    EXPECT_EQ(settings.size_rule.min_width, 0);
    EXPECT_TRUE(settings.size_rule.accepts_every_size());
    // Without "src_include" lines the filter acts on no image.
    test::FakeRequestContext context("http://img.other.com/banner.gif");
    // A domain other than the image's, so that the same-domain rule cannot be why no instance is
    // made.
    context.referrer = Url("http://www.example.com/");
    EXPECT_EQ(reset->create_request_instance(context), nullptr);
    EXPECT_EQ(reset->create_raw_instance(context), nullptr);
    // The counter-check: the same section with only the src_include line added does give an
    // instance.
    EXPECT_NE(loaded("name = Bare\r\nenabled = true\r\ninclude = *\r\nsrc_include = *\r\n")
                  ->create_request_instance(context),
              nullptr);
}

TEST(ImageFilter, WritesItsLinesAndShowsItsForm) {
    // Covers repeated and malformed lines: equal sizes are both kept, "bad" becomes 0x0, "maybe"
    // reads as false, and the last action with its address wins over the earlier pair.
    const std::unique_ptr<Filter> filter = loaded(
        "name = Banners\r\nenabled = true\r\nlogging = false\r\ninclude = *\r\n"
        "size_match = exact\r\nsize = 468x60\r\nsize = 468x60\r\nsize = bad\r\nmin_ratio = 1.5\r\n"
        "min_width = 10\r\nmin_height = 0x14\r\nkeep_maps = yes\r\nkeep_same_domain = maybe\r\n"
        "action = delete\r\nredirect_to = /ads/blank.png\r\naction = replace\r\nredirect_to = /ads/x.png\r\n"
        "src_include = *.ads.com\r\nsrc_exclude = /fine/\r\n");
    // The list is merged with the lines already read: *.ads.com is not entered twice, banners.net
    // is added.
    EXPECT_TRUE(filter->set("src_include_list", "*.ads.com\r\nbanners.net\r\n"));
    // Sizes are appended, the blank line is skipped, and spaces around the "x" are allowed.
    EXPECT_TRUE(filter->set("size_list", "120x600\r\n\r\n  300 x 250 \n"));
    EXPECT_FALSE(filter->set("colour", "red"));
    EXPECT_EQ(
        written_settings(*filter),
        "name = Banners\r\nenabled = true\r\nlogging = false\r\ntime = \r\nusers = \r\nexclude_users = \r\n"
        "include = *\r\nsize_match = exact\r\nmin_size = 10x20\r\nmin_ratio = 1.5\r\nkeep_maps = true\r\n"
        "keep_same_domain = false\r\nsize = 468x60\r\nsize = 468x60\r\nsize = 0x0\r\n"
        "size = 120x600\r\nsize = 300x250\r\naction = replace:/ads/x.png\r\nsrc_include = *.ads.com\r\n"
        "src_include = banners.net\r\nsrc_exclude = */fine/\r\n");

    const auto& image_filter = dynamic_cast<const ImageFilter&>(*filter);
    EXPECT_EQ(image_filter.sizes_text(), "468x60\r\n468x60\r\n0x0\r\n120x600\r\n300x250\r\n");
    const std::string form = filter->settings_form();
    // Returns the position so that two pieces can be compared for order; a call on its own only
    // checks presence. It uses EXPECT because ASSERT cannot return from a function that has a
    // result.
    const auto at = [&](const char* piece) {
        const std::size_t found = form.find(piece);
        EXPECT_NE(found, std::string::npos) << piece << "\n" << form;
        return found;
    };
    EXPECT_LT(at("name=\"exclude_list\""), at("name=\"src_include_list\""));
    EXPECT_LT(at("name=\"src_exclude_list\""), at("Size match mode:<br>\r\n<table border=0 cellspacing=0"));
    at("value=\"exact\" checked>");
    at(" x ");
    at("</td><tr>\r\n</table>\r\n");
    EXPECT_LT(at("name=\"size_list\""), at("name=\"keep_same_domain\""));
    EXPECT_LT(at("name=\"keep_maps\""), at(">Image block mode</label> :<br>\r\n"));
    // The form calls this choice "redirect" where the section writes "replace"; the action parser
    // takes both words.
    at("type=\"radio\" value=\"redirect\" checked>");
    EXPECT_TRUE(form.ends_with("<br>\r\n")) << form;
    EXPECT_NE(form.find("/ads/x.png"), std::string::npos);
}

}  // namespace
}  // namespace kelp
