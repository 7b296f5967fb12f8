// Kinds, their groups and names, content types, and the block switches.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "filtering/content/file_kind.h"
#include "filtering/content/type_block_flags.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/text/strings.h"

namespace kelp {
namespace {

// Turns plain numbers into kinds, so the tests can walk ranges and also use values such as 99 that
// lie outside the table of kinds.
FileKind kind(int value) { return static_cast<FileKind>(value); }

TEST(FileKind, NamesAndGroupsOfEveryKind) {
    struct Row {
        int value;
        const char* name;
        int group;
    };
    // Each row holds a value, its name and the value of its group. Kinds 0 to 8 and 30 to 33 are
    // their own group; the others point to one of the groups 3 to 8, as JPEG (9) does to Image
    // (5). Names need not be unique: 3 and 24 are both "Executable".
    const Row rows[] = {
        {0, "Unknown", 0},     {1, "Binary", 1},     {2, "Text", 2},        {3, "Executable", 3},
        {4, "Archive", 4},     {5, "Image", 5},      {6, "Animation", 6},   {7, "Video", 7},
        {8, "Audio", 8},       {9, "JPEG", 5},       {10, "GIF", 5},        {11, "PNG", 5},
        {12, "Bitmap", 5},     {13, "Icon", 5},      {14, "Shockwave", 6},  {15, "WMF", 5},
        {16, "AVI", 7},        {17, "MOV", 7},       {18, "MPG", 7},        {19, "WMV", 7},
        {20, "MP3", 8},        {21, "OGG", 8},       {22, "WAV", 8},        {23, "WMA", 8},
        {24, "Executable", 3}, {25, "Batch", 3},     {26, "GZIP", 4},       {27, "PKZIP", 4},
        {28, "RAR", 4},        {29, "ARJ", 4},       {30, "PDF", 30},       {31, "Java", 31},
        {32, "Javascript", 32}, {33, "HTML", 33},
    };
    // Ties the table to the number of kinds, so that a kind added without a row here fails the
    // test. It is an assertion because the rows are of little use once the count is off.
    ASSERT_EQ(std::size(rows), static_cast<std::size_t>(file_kind_count));
    for (const Row& row : rows) {
        EXPECT_EQ(file_kind_name(kind(row.value)), row.name) << row.value;
        EXPECT_EQ(file_kind_group(kind(row.value)), kind(row.group)) << row.value;
    }
}

TEST(FileKind, ValuesOutsideTheTableAreUnknownAndKeptAsGroup) {
    // The table ends at 33, so 34 is the first value past it; 255 is the largest that fits in one
    // byte.
    EXPECT_EQ(file_kind_name(kind(34)), "Unknown");
    EXPECT_EQ(file_kind_name(kind(99)), "Unknown");
    EXPECT_EQ(file_kind_name(kind(255)), "Unknown");
    // Names and groups treat such a value differently: the name falls back to "Unknown", but the
    // group is the value itself, not kind 0.
    EXPECT_EQ(file_kind_group(kind(99)), kind(99));
}

TEST(FileKind, KindOfContentTypeId) {
    // The position in this list is the content type id, so the order matters: id 0 is Unknown, id
    // 8 is JPEG and id 14 is MP3. Ids 1 and 5 both give Text.
    const FileKind expected[] = {
        FileKind::Unknown, FileKind::Text, FileKind::ImageGroup, FileKind::AudioGroup,
        FileKind::VideoGroup, FileKind::Text, FileKind::Html, FileKind::Javascript,
        FileKind::Jpeg, FileKind::Png, FileKind::Gif, FileKind::Bitmap,
        FileKind::Shockwave, FileKind::Wmv, FileKind::Mp3,
    };
    for (unsigned id = 0; id < std::size(expected); ++id)
        EXPECT_EQ(file_kind_of_content_type(id), expected[id]) << id;
    // The first id past the list, then one too large for a signed 32-bit integer, which would turn
    // negative if it were converted to one before the range check.
    EXPECT_EQ(file_kind_of_content_type(15), FileKind::Unknown);
    EXPECT_EQ(file_kind_of_content_type(4000000000u), FileKind::Unknown);
    EXPECT_EQ(file_kind_of_content_type(content_type::flash), FileKind::Shockwave);
}

TEST(TypeBlockFlags, EachFlagBlocksItsKinds) {
    struct Row {
        TypeBlockFlags::Flag flag;
        std::vector<int> kinds;
    };
    // The kinds of a flag are its group and the members of that group. Numbers next to each other
    // need not belong together: 14 lies among the image kinds but goes with the animations.
    const Row rows[] = {
        {TypeBlockFlags::Executables, {3, 24, 25}}, {TypeBlockFlags::Archives, {4, 26, 27, 28, 29}},
        {TypeBlockFlags::Java, {31}},               {TypeBlockFlags::Javascript, {32}},
        {TypeBlockFlags::Audio, {8, 20, 21, 22, 23}}, {TypeBlockFlags::Video, {7, 16, 17, 18, 19}},
        {TypeBlockFlags::Animations, {6, 14}},      {TypeBlockFlags::Images, {5, 9, 10, 11, 12, 13, 15}},
    };
    for (const Row& row : rows) {
        // A fresh set for each row, so that exactly one flag is on and a blocked kind can only
        // come from that flag.
        TypeBlockFlags flags;
        flags.set_flag(row.flag, true);
        // Runs on to 40, past the last kind at 33, so that values without a kind are shown to be
        // blocked by no flag.
        for (int value = 0; value <= 40; ++value) {
            bool covered = std::find(row.kinds.begin(), row.kinds.end(), value) != row.kinds.end();
            EXPECT_EQ(flags.blocks(kind(value)), covered)
                << TypeBlockFlags::key(row.flag) << " on kind " << value;
        }
    }
}

TEST(TypeBlockFlags, KindsWithoutAFlagAreNeverBlocked) {
    TypeBlockFlags flags;
    // Even with all eight flags on, Unknown, Binary, Text, PDF and HTML pass. The JPEG check after
    // it shows that the flags really are on.
    flags.flags.fill(true);
    for (int value : {0, 1, 2, 30, 33}) EXPECT_FALSE(flags.blocks(kind(value))) << value;
    EXPECT_TRUE(flags.blocks(FileKind::Jpeg));
}

TEST(TypeBlockFlags, SetReadsTheEightKeysExactly) {
    TypeBlockFlags flags;
    // Values are read without regard to case or to blanks around them. The result of set() tells
    // whether the key is known, not whether the value made sense, which is why "maybe" below also
    // returns true.
    EXPECT_TRUE(flags.set("block_images", " Yes "));
    EXPECT_TRUE(flags.get(TypeBlockFlags::Images));
    EXPECT_TRUE(flags.set("block_javascript", "1"));
    EXPECT_TRUE(flags.get(TypeBlockFlags::Javascript));
    // A value that is no boolean switches the flag off; it does not keep it.
    EXPECT_TRUE(flags.set("block_javascript", "maybe"));
    EXPECT_FALSE(flags.get(TypeBlockFlags::Javascript));
    // Keys must match exactly, including their case. Both of these are refused, and the images
    // flag set earlier stays on, though the value given was "false".
    EXPECT_FALSE(flags.set("Block_Images", "false"));
    EXPECT_FALSE(flags.set("block_image", "false"));
    EXPECT_TRUE(flags.get(TypeBlockFlags::Images));
}

TEST(TypeBlockFlags, WrittenLinesReadBackEveryFlag) {
    // Steps of 37 give seven patterns from 0 to 222. Between them each flag is on at least once,
    // and the first pattern has all of them off.
    for (int pattern = 0; pattern < 256; pattern += 37) {
        TypeBlockFlags written;
        // Flag i takes bit i of the pattern: 37 is 100101 in binary, so flags 0, 2 and 5 are on.
        for (int i = 0; i < TypeBlockFlags::flag_count; ++i) written.flags[i] = (pattern >> i) & 1;
        MemoryStream stream;
        written.write_settings(stream);

        TypeBlockFlags read;
        std::size_t position = 0;
        std::string line, key, value;
        int lines = 0;
        // next_line moves `position` forward, so it has to start at 0 for each stream.
        while (next_line(stream.text(), position, line)) {
            ASSERT_TRUE(split_key_value(line, key, value)) << line;
            EXPECT_TRUE(read.set(key, value)) << line;
            ++lines;
        }
        // The count is checked as well, because a flag whose line was missing would keep its
        // starting value and could match by chance.
        EXPECT_EQ(lines, 8);
        EXPECT_EQ(read.flags, written.flags) << pattern;
    }
}

TEST(TypeBlockFlags, LinesComeInTheirOrder) {
    TypeBlockFlags flags;
    // One flag in the middle is on, so a value written to the wrong line would show as well as a
    // line out of order.
    flags.set_flag(TypeBlockFlags::Java, true);
    MemoryStream stream;
    flags.write_settings(stream);
    EXPECT_EQ(stream.text(),
              "block_executables = false\r\n"
              "block_archives = false\r\n"
              "block_java = true\r\n"
              "block_javascript = false\r\n"
              "block_audio = false\r\n"
              "block_video = false\r\n"
              "block_animations = false\r\n"
              "block_images = false\r\n");
}

TEST(TypeBlockFlags, SettingsFormHasTwoColumnsOfCheckBoxes) {
    TypeBlockFlags flags;
    flags.set_flag(TypeBlockFlags::Archives, true);
    flags.set_flag(TypeBlockFlags::Images, true);
    const std::string form = flags.settings_form("File types to block");

    // The title given to settings_form gets its colon here, and the first table cell is already
    // open when the boxes begin.
    const std::string head =
        "<label for=\"\">File types to block:</label> <br>\r\n<table border=0 cellpadding=0>\r\n"
        "<tr valign=\"top\"><td>";
    EXPECT_EQ(form.substr(0, head.size()), head);
    EXPECT_TRUE(form.ends_with("</td></tr></table><br>\r\n")) << form;

    // Each box in order, its label after it, ticked only for a set flag; the
    // columns split after the javascript box.
    const std::regex box("<input name=\"(block_[a-z]+)\" id=\"\\1_[0-9]{3}\" type=\"checkbox\" "
                         "value=\"1\"( checked)?><label for=\"\\1_[0-9]{3}\">([A-Za-z]+)</label> ");
    // The keys are gathered in the order of the form, and `posted` is filled as a browser would
    // fill it: a box that is not ticked is not sent at all, so only the ticked ones reach set().
    std::vector<std::string> keys;
    TypeBlockFlags posted;
    for (auto it = std::sregex_iterator(form.begin(), form.end(), box); it != std::sregex_iterator(); ++it) {
        keys.push_back((*it)[1]);
        // Group 2 is the optional " checked"; it matches only for a ticked box.
        if ((*it)[2].matched) {
            EXPECT_TRUE(posted.set((*it)[1].str(), "1"));
        }
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"block_executables", "block_archives", "block_java",
                                              "block_javascript", "block_audio", "block_video",
                                              "block_animations", "block_images"}));
    EXPECT_EQ(posted.flags, flags.flags);
    // Between the columns the cell ends without a line break, whereas two boxes in the same
    // column, as in the check below, are parted by one.
    EXPECT_NE(form.find("Javascript</label> \r\n</td><td>\r\n<input name=\"block_audio\""), std::string::npos);
    EXPECT_NE(form.find("Archives</label> <br>\r\n<input name=\"block_java\""), std::string::npos);
}

}  // namespace
}  // namespace kelp
