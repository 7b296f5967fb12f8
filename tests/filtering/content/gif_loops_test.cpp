// The looping extension of animated GIFs: reading its count and breaking it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "filtering/content/gif_loops.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

using namespace std::string_literals;
using test::ScratchDirectory;

constexpr const char* convert_program = "/usr/bin/convert";
constexpr const char* gifsicle_program = "/usr/bin/gifsicle";

// Sixteen bytes: two that open the extension, the length 11, the eleven characters of the name,
// then the length 3 and a 1 that start the block holding the count.
const std::string loop_header = "\x21\xFF\x0BNETSCAPE2.0\x03\x01"s;

// The count is two bytes, low byte first, followed by the zero that ends the extension. For
// example 1000 is 0x03E8 and gives E8 03. Counts above 65535 do not fit.
std::string looping(unsigned count) { return loop_header + char(count & 0xFF) + char(count >> 8) + '\0'; }

// Thirteen bytes: the signature and the screen descriptor. The s suffix matters, since a plain
// literal would end at its first zero byte.
const std::string gif_start = "GIF89a\x0A\x00\x0A\x00\xF0\x00\x00"s;

// disable_gif_loop on a buffer of exactly the data's size.
bool disable_exact(std::string& data) {
    // A std::string keeps a terminator past its data, which could hide a read one byte too far;
    // the exact allocation lets a memory checker see it.
    auto copy = std::make_unique<char[]>(data.size());
    std::copy(data.begin(), data.end(), copy.get());
    bool changed = disable_gif_loop(copy.get(), data.size());
    data.assign(copy.get(), data.size());
    return changed;
}

TEST(GifLoops, FirstExtensionFromOffsetThreeOn) {
    struct Case {
        const char* what;
        std::string data;
        // No value means no readable extension, which differs from 0, the count for looping
        // forever.
        std::optional<unsigned> count;
        std::size_t changed_at;  // npos: nothing changes
    };
    const auto none = std::string::npos;
    // An extension right after the 13-byte start changes at 13 + 6 = 19, the S of the name. With
    // the count cut off there is nothing to read, yet the header is whole and still gets broken;
    // with 15 of its 16 bytes neither happens. The literal for the other application is split
    // after \x0B because the A that follows would count as a hex digit.
    const Case cases[] = {
        {"after the header", gif_start + looping(0), 0u, gif_start.size() + 6},
        {"with a count", gif_start + looping(3), 3u, gif_start.size() + 6},
        {"count above 255", gif_start + looping(1000), 1000u, gif_start.size() + 6},
        {"at offset 3", "GIF" + looping(7), 7u, 3 + 6},
        {"at offset 2", "GI" + looping(7), std::nullopt, none},
        {"at offset 0", looping(7), std::nullopt, none},
        {"two extensions", gif_start + looping(2) + "x" + looping(5), 2u, gif_start.size() + 6},
        {"count cut off", gif_start + loop_header + "\x05", std::nullopt, gif_start.size() + 6},
        {"header cut off", gif_start + loop_header.substr(0, 15), std::nullopt, none},
        {"other application", gif_start + "\x21\xFF\x0B" "ANIMEXTS1.0\x03\x01\x00\x00\x00"s, std::nullopt, none},
        {"empty", "", std::nullopt, none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gif_loop_count(c.data), c.count) << c.what;
        std::string data = c.data;
        EXPECT_EQ(disable_exact(data), c.changed_at != none) << c.what;
        // Fatal because the loop below indexes both strings by the same positions.
        ASSERT_EQ(data.size(), c.data.size()) << c.what;
        // Checks that one byte at most differs. Where nothing should change, changed_at is npos,
        // which no index reaches, so the data must be equal throughout.
        for (std::size_t i = 0; i < data.size(); ++i)
            EXPECT_EQ(data[i], i == c.changed_at ? '-' : c.data[i]) << c.what << " at " << i;
        if (c.changed_at != none) {
            // The name starts three bytes before the changed one and is eleven long.
            EXPECT_EQ(data.substr(c.changed_at - 3, 11), "NET-CAPE2.0") << c.what;
        }
    }
}

// Breaking the first extension spoils its name, so the next search passes over it and finds the
// count 5. After the second call none is left, and the third reports no change.
TEST(GifLoops, SecondCallFindsTheNextExtension) {
    std::string data = gif_start + looping(2) + looping(5);
    EXPECT_TRUE(disable_gif_loop(data));
    EXPECT_EQ(gif_loop_count(data), 5u);
    EXPECT_TRUE(disable_gif_loop(data));
    EXPECT_FALSE(disable_gif_loop(data));
    EXPECT_FALSE(disable_gif_loop(nullptr, 0));
}

// Animations made by ImageMagick and given their loop count by gifsicle; the
// broken extension makes gifsicle see an animation that plays once.
class RealAnimations : public ::testing::Test {
protected:
    std::string animation(const std::string& name, const std::vector<std::string>& loop_option) {
        const std::string frames = scratch_.file(name + ".frames.gif");
        // One frame for each of the three colours; the test later looks for "3 images" in the
        // report.
        auto made = test::run_program(convert_program, {"-size", "12x9", "xc:red", "xc:blue", "xc:green", frames});
        EXPECT_EQ(made.exit_code, 0) << made.err;
        const std::string path = scratch_.file(name);
        std::vector<std::string> args = loop_option;
        // Gives a command such as --loopcount=3 three.gif.frames.gif -o three.gif, with the loop
        // option ahead of the input.
        args.insert(args.end(), {frames, "-o", path});
        auto looped = test::run_program(gifsicle_program, args);
        EXPECT_EQ(looped.exit_code, 0) << looped.err;
        return test::read_file(path);
    }

    std::string info(const std::string& data) {
        const std::string path = scratch_.file("info.gif");
        // The same file is overwritten on each call, which is fine because only gifsicle's text is
        // returned.
        test::write_file(path, data);
        return test::run_program(gifsicle_program, {"--info", path}).out;
    }

    ScratchDirectory scratch_;
};

TEST_F(RealAnimations, LoopCountsReadAndBroken) {
    struct Case {
        const char* name;
        std::vector<std::string> option;
        // The count 0 stands for forever, and once.gif has no extension at all, so it expects no
        // value.
        std::optional<unsigned> count;
    } cases[] = {
        {"forever.gif", {"--loopcount=forever"}, 0u},
        {"three.gif", {"--loopcount=3"}, 3u},
        {"many.gif", {"--loopcount=700"}, 700u},
        {"once.gif", {"--no-loopcount"}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::string data = animation(c.name, c.option);
        ASSERT_FALSE(data.empty()) << c.name;
        EXPECT_EQ(gif_loop_count(data), c.count) << c.name;
        const std::string before = info(data);
        // A second opinion from gifsicle: its report mentions a loop exactly when a count is
        // expected, so the sample itself is as intended before it is changed.
        EXPECT_EQ(before.find("loop") != std::string::npos, c.count.has_value()) << c.name << before;

        const std::size_t size = data.size();
        EXPECT_EQ(disable_gif_loop(data), c.count.has_value()) << c.name;
        EXPECT_EQ(data.size(), size);
        EXPECT_EQ(gif_loop_count(data), std::nullopt) << c.name;
        const std::string after = info(data);
        EXPECT_EQ(after.find("loop"), std::string::npos) << c.name << after;
        // The broken extension must leave the animation whole, with its three frames still listed.
        EXPECT_NE(after.find("3 images"), std::string::npos) << c.name << after;
    }
}

}  // namespace
}  // namespace kelp
