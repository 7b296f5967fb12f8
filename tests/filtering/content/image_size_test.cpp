// Image sizes: parsing and writing "WxH", and reading sizes from real image
// headers, cut and corrupt ones included.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <climits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "filtering/content/image_size.h"
#include "foundation/url/url.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

using namespace std::string_literals;
using test::ScratchDirectory;

// Debian's ImageMagick; the folder /usr/local/bin may hold a stand-in of the
// same name.
constexpr const char* convert_program = "/usr/bin/convert";

// The data at the very end of readable memory, right before a page that may not be
// read: a read past its end faults in every build, not only the sanitizer build.
class GuardedCopy {
public:
    // Rounds the data up to whole pages and adds one for the guard. With pages of 4096, 100 bytes
    // take 8192: the guard starts at 4096 and the data at 3996. Empty data takes the guard page
    // alone, and the view is empty right at its start.
    explicit GuardedCopy(const std::string& data) {
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        length_ = (data.size() + page - 1) / page * page + page;
        void* pages = ::mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // Throwing here leaves nothing to release, as no mapping was made and the destructor does
        // not run for an object whose constructor threw.
        if (pages == MAP_FAILED) throw std::runtime_error("mmap failed");
        pages_ = static_cast<char*>(pages);
        char* guard = pages_ + length_ - page;
        ::mprotect(guard, page, PROT_NONE);
        // Placed so that the last byte touches the guard. The slack is in front of the data, where
        // a read before the start can go unnoticed; the heap copy in sniff_exact covers that side.
        start_ = guard - data.size();
        std::copy(data.begin(), data.end(), start_);
        size_ = data.size();
    }
    // The length includes the guard page, so both parts go in one call.
    ~GuardedCopy() { ::munmap(pages_, length_); }
    // A copy would hold the same addresses and unmap them a second time.
    GuardedCopy(const GuardedCopy&) = delete;
    GuardedCopy& operator=(const GuardedCopy&) = delete;

    // Good only while the object lives, since it points into the mapping.
    std::string_view view() const { return {start_, size_}; }

private:
    char* pages_ = nullptr;
    std::size_t length_ = 0;
    char* start_ = nullptr;
    std::size_t size_ = 0;
};

// sniff_image_size over a heap buffer of exactly the data's size, so that a read
// outside it is caught by the sanitizer build, and over the guarded copy, so that a
// read past its end is caught by any build. Both give the same answer.
bool sniff_exact(const std::string& data, ImageSize& size) {
    // Allocated without room for a terminator, so even one byte past the data lies outside the
    // buffer.
    auto copy = std::make_unique<char[]>(data.size());
    std::copy(data.begin(), data.end(), copy.get());
    const bool found = sniff_image_size(std::string_view(copy.get(), data.size()), size);
    const GuardedCopy guarded(data);
    ImageSize guarded_size;
    EXPECT_EQ(sniff_image_size(guarded.view(), guarded_size), found);
    // The sizes are compared only after a hit; what the size holds after a miss is left open.
    if (found) {
        EXPECT_EQ(guarded_size, size);
    }
    return found;
}

// Low byte first, as GIF, BMP and Flash headers store numbers: 320 is 0x0140 and becomes 40 01.
// The be helpers put the high byte first, as JPEG and PNG do.
std::string le16(unsigned v) { return {char(v & 0xFF), char(v >> 8 & 0xFF)}; }
std::string le32(std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
std::string be16(unsigned v) { return {char(v >> 8 & 0xFF), char(v & 0xFF)}; }
std::string be32(std::uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }

// A Flash frame rectangle in twips, written with `bits` bits per field.
std::string swf_rect(unsigned bits, int x_min, int x_max, int y_min, int y_max) {
    std::vector<bool> stream;
    auto put = [&](std::int64_t value, unsigned width) {
        // Pushes the highest bit first. The shift keeps the sign, so a negative value comes out in
        // two's complement: -200 in 16 bits is FF38.
        for (unsigned i = width; i-- > 0;) stream.push_back((value >> i) & 1);
    };
    // The width of the fields goes first, itself in 5 bits, so 31 is the largest. With 15 bits the
    // rectangle takes 5 + 4 x 15 = 65 bits.
    put(bits, 5);
    for (int v : {x_min, x_max, y_min, y_max}) put(v, bits);
    // Rounds up to whole bytes and leaves the unused low bits of the last one zero; 65 bits need 9
    // bytes.
    std::string bytes((stream.size() + 7) / 8, '\0');
    for (std::size_t i = 0; i < stream.size(); ++i)
        if (stream[i]) bytes[i / 8] = static_cast<char>(bytes[i / 8] | (0x80 >> (i % 8)));
    return bytes;
}

// The s suffix keeps the zero bytes of the literal, the very first of which would otherwise end
// it.
std::string swf_body(const std::string& rect) { return rect + "\x00\x18\x01\x00"s + std::string(20, '\x00'); }

std::string fws(const std::string& rect) {
    std::string body = swf_body(rect);
    // The length field counts the whole file, and the 8 is the header: four bytes of signature and
    // version plus the field itself.
    return "FWS\x0A"s + le32(static_cast<std::uint32_t>(8 + body.size())) + body;
}

std::string cws(const std::string& rect) {
    std::string body = swf_body(rect);
    // Starts as the most that compress may write; compress then sets it to the bytes used, and the
    // buffer is cut to that.
    uLongf length = compressBound(body.size());
    std::string packed(length, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &length, reinterpret_cast<const Bytef*>(body.data()),
             body.size());
    packed.resize(length);
    // Only the body is packed. The length field still gives the unpacked size, so it is built from
    // body and not from packed.
    return "CWS\x0A"s + le32(static_cast<std::uint32_t>(8 + body.size())) + packed;
}

// Height comes before width in the segment, as in the parameters: jpeg_frame(0xC0, 480, 640) is an
// image of 640x480.
std::string jpeg_frame(unsigned code, unsigned height, unsigned width) {
    return "\xFF"s + char(code) + "\x00\x11\x08"s + be16(height) + be16(width) + "\x03\x01\x22\x00"s;
}

// Twenty bytes: the start marker, the segment marker and a segment of 0x10 = 16 bytes that counts
// its own length field.
std::string jfif_start() { return "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"s; }

// Width and height follow the 8-byte signature, the chunk length and the chunk name, so they fill
// bytes 16 to 23. The checksum is written as zero, and the tests still expect a size, so it must
// not be verified.
std::string png_header(std::uint32_t width, std::uint32_t height) {
    return "\x89PNG\r\n\x1A\n"s + be32(13) + "IHDR" + be32(width) + be32(height) + "\x08\x02\x00\x00\x00"s +
           be32(0);
}

// Width is at offset 18 and height at 22. Both are signed, and the casts keep their bits, so a
// height of -21 is stored as a real file would store it.
std::string bmp_header(std::int32_t width, std::int32_t height) {
    return "BM"s + le32(70) + le32(0) + le32(54) + le32(40) + le32(static_cast<std::uint32_t>(width)) +
           le32(static_cast<std::uint32_t>(height)) + le16(1) + le16(24) + std::string(24, '\0');
}

TEST(ImageSize, ParseTakesTheFirstTwoRunsOfDigits) {
    // Anything but a digit only separates, a minus sign included, so "-5*-7" gives 5x7. A third
    // run is ignored, a missing one gives 0 and one too long for an int stops at INT_MAX. The
    // literal with \xB2 is split because the digits after it would join the escape.
    struct Case {
        const char* text;
        int width, height;
    } cases[] = {
        {"468x60", 468, 60},
        {"width 120 height 600", 120, 600},
        {"", 0, 0},
        {"10x20x30", 10, 20},
        {"75", 75, 0},
        {"-5*-7", 5, 7},
        {"?w=640&h=480", 640, 480},
        {"x\xB2" "12 x 34", 12, 34},
        {"99999999999999999999x5", INT_MAX, 5},
    };
    for (const Case& c : cases) {
        // Starts at 1x1 so that the rows expecting 0 show that parse overwrites both sides even
        // when it finds no digits.
        ImageSize size{1, 1};
        size.parse(c.text);
        EXPECT_EQ(size, (ImageSize{c.width, c.height})) << c.text;
    }
}

TEST(ImageSize, ValidityAndText) {
    EXPECT_TRUE((ImageSize{4000, 1}).is_valid());
    EXPECT_TRUE((ImageSize{1, 4000}).is_valid());
    // A side may run from 1 to 4000, so these three fail by one value too many, by zero and by a
    // negative side. Writing the text does not depend on this, as the last line shows with
    // -3x4001.
    EXPECT_FALSE((ImageSize{4001, 1}).is_valid());
    EXPECT_FALSE((ImageSize{0, 10}).is_valid());
    EXPECT_FALSE((ImageSize{10, -1}).is_valid());
    EXPECT_EQ((ImageSize{468, 60}).to_text(), "468x60");
    EXPECT_EQ(ImageSize{}.to_text(), "0x0");
    EXPECT_EQ((ImageSize{-3, 4001}).to_text(), "-3x4001");
}

TEST(SniffImageSize, HandMadeHeaders) {
    struct Case {
        const char* what;
        std::string data;
        bool found;
        ImageSize size;
    };
    // The size is in bytes 6 to 9, but 16 bytes are needed before any size is reported, hence the
    // rows cut at 15 and 16.
    const std::string gif = "GIF89a"s + le16(320) + le16(200) + "\xF7\x00\x00"s + std::string(8, '\0');
    // A height of 13056 is 0x3300, whose high byte 51 is over the limit of 50, so the scan goes on
    // to the next frame. Flash sizes are spans in twips, 20 to a pixel: 11000 / 20 = 550, and from
    // -200 to 2000 is 2200 / 20 = 110. The lowest int has no positive counterpart, so that height
    // becomes INT_MAX. A core header, of size 12, holds 16-bit sides.
    const Case cases[] = {
        {"gif screen size", gif, true, {320, 200}},
        {"gif of 15 bytes", gif.substr(0, 15), false, {}},
        {"gif of 16 bytes", gif.substr(0, 16), true, {320, 200}},
        {"baseline jpeg", jfif_start() + jpeg_frame(0xC0, 480, 640) + std::string(8, '\0'), true, {640, 480}},
        {"progressive jpeg", jfif_start() + jpeg_frame(0xC2, 30, 40) + std::string(8, '\0'), true, {40, 30}},
        {"frame taller than 50 x 256 + 255 is passed over",
         jfif_start() + jpeg_frame(0xC0, 13056, 10) + jpeg_frame(0xC1, 100, 200) + std::string(8, '\0'), true,
         {200, 100}},
        {"jpeg of 15 bytes", ("\xFF\xD8\xFF\xC0\x00\x11\x08"s + be16(1) + be16(2)).append(4, '\0'), false, {}},
        // The frame scan only runs on data that begins like a JPEG.
        {"gif holding a stray frame marker", gif + jpeg_frame(0xC0, 9, 9), true, {320, 200}},
        {"png holding a stray frame marker", png_header(17, 19) + jpeg_frame(0xC0, 9, 9), true, {17, 19}},
        {"other data with a frame marker", "junk"s + jpeg_frame(0xC0, 9, 9) + std::string(10, '\0'), false, {}},
        {"png", png_header(800, 600), true, {800, 600}},
        {"png too wide for 32 bits saturates", png_header(0xFFFFFFFF, 1), true, {INT_MAX, 1}},
        {"png without IHDR", "\x89PNG\r\n\x1A\n"s + be32(13) + "IHDX" + be32(8) + be32(8), false, {}},
        {"bitmap", bmp_header(37, 21), true, {37, 21}},
        {"bitmap stored top down", bmp_header(37, -21), true, {37, 21}},
        {"bitmap of the lowest height saturates", bmp_header(5, INT_MIN), true, {5, INT_MAX}},
        {"bitmap of negative width", bmp_header(-5, 5), false, {}},
        {"bitmap core header", "BM"s + le32(50) + le32(0) + le32(26) + le32(12) + le16(64) + le16(48), true,
         {64, 48}},
        {"bitmap with a header size of 2", "BM"s + le32(50) + le32(0) + le32(26) + le32(2) + le32(9) + le32(9),
         false, {}},
        {"flash", fws(swf_rect(15, 0, 11000, 0, 8000)), true, {550, 400}},
        {"flash with an offset frame", fws(swf_rect(16, -200, 2000, 100, 1300)), true, {110, 60}},
        {"flash with 31-bit fields", fws(swf_rect(31, 0, 80000, 0, 20)), true, {4000, 1}},
        {"compressed flash", cws(swf_rect(15, 0, 11000, 0, 8000)), true, {550, 400}},
        {"flash frame upside down", fws(swf_rect(15, 100, 0, 0, 100)), false, {}},
        {"flash frame cut short", fws(swf_rect(15, 0, 11000, 0, 8000)).substr(0, 12), false, {}},
        {"compressed flash that is no zlib stream", "CWS\x0A\x40\x00\x00\x00garbage-garbage"s, false, {}},
        {"lzma flash", "ZWS\x0D\x40\x00\x00\x00" + std::string(30, '\x01'), false, {}},
        {"text", "just some words, nothing like an image", false, {}},
    };
    for (const Case& c : cases) {
        ImageSize size;
        EXPECT_EQ(sniff_exact(c.data, size), c.found) << c.what;
        if (c.found) {
            EXPECT_EQ(size, c.size) << c.what << ": " << size.to_text();
        }
    }
}

TEST(SniffImageSize, NoBufferShorterThanSixteenBytesGivesASize) {
    // In the first and third the size is complete well before byte 16, at byte 10 and byte 11, so
    // only the minimum length keeps them from giving one.
    const std::string headers[] = {
        "GIF89a"s + le16(1) + le16(1) + std::string(10, '\0'),
        jfif_start() + jpeg_frame(0xC0, 1, 1),
        "\xFF\xD8\xFF\xC0\x00\x11\x08\x00\x01\x00\x01\x03\x01\x22\x00\x00"s,
    };
    for (const std::string& header : headers) {
        // Starts at 0, so empty data is tried as well.
        for (std::size_t n = 0; n < 16; ++n) {
            ImageSize size;
            EXPECT_FALSE(sniff_exact(header.substr(0, n), size)) << n;
        }
    }
}

TEST(ImageNames, MimeTextAndExtensions) {
    EXPECT_TRUE(is_image_mime_text("image/png"));
    // The word may stand anywhere in the text, not just at its start, while the next line shows
    // that case matters.
    EXPECT_TRUE(is_image_mime_text("application/x-gif-like"));
    EXPECT_FALSE(is_image_mime_text("IMAGE/PNG"));
    EXPECT_FALSE(is_image_mime_text("text/html"));

    // Here case does not matter, but the dot does: "/.jpg" counts and "/jpg" does not. The endings
    // .jpeg and .png are not among those recognised.
    struct Case {
        const char* path;
        bool expected;
    } cases[] = {
        {"/pics/logo.JPG", true}, {"/a.gif", true},  {"/a.bmp", true},     {"/movie.swf", true},
        {"/jpg", false},          {"/.jpg", true},   {"/photo.jpeg", false}, {"/x.png", false},
        {".gif", true},           {"gif", false},    {"/agif", false},     {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(path_has_image_extension(c.path), c.expected) << c.path;

    // Only the path decides, so .gif in the query or as the end of the host does not count. An
    // escaped dot, %2E, counts as a dot.
    struct UrlCase {
        const char* url;
        bool expected;
    } urls[] = {
        {"http://example.com/pics/logo.JPG", true},
        {"http://example.com/jpg", false},
        {"http://example.com/photo.jpeg", false},
        {"http://example.com/show?file=a.gif", false},
        {"http://images.gif/", false},
        {"http://example.com/a%2Egif", true},
    };
    for (const UrlCase& c : urls) {
        Url url;
        ASSERT_TRUE(url.parse(c.url)) << c.url;
        EXPECT_EQ(url_has_image_extension(url), c.expected) << c.url;
    }
}

// Images of 37 by 21 pixels written by ImageMagick in each format; every
// prefix of each file is sniffed too, from an exact-size buffer.
class RealImages : public ::testing::Test {
protected:
    std::string make(const std::string& name, const std::vector<std::string>& options = {}) {
        // The size has to come before the gradient it applies to, while the options follow the
        // image and precede the output name, whose extension picks the format.
        std::vector<std::string> args = {"-size", "37x21", "gradient:red-blue"};
        args.insert(args.end(), options.begin(), options.end());
        const std::string path = scratch_.file(name);
        args.push_back(path);
        auto result = test::run_program(convert_program, args);
        EXPECT_EQ(result.exit_code, 0) << convert_program << " " << name << ": " << result.err;
        return test::read_file(path);
    }

    ScratchDirectory scratch_;
};

TEST_F(RealImages, SizesOfEachFormatAndOfTheirPrefixes) {
    struct Sample {
        const char* name;
        std::vector<std::string> options;
        // Zero means that the exact number is not checked, as for JPEG, where the frame follows
        // other segments of varying length.
        std::size_t header;  // bytes needed for the size
    };
    // PNG needs its sides up to byte 24. A bitmap has them at offset 18, which makes 26 bytes with
    // 32-bit sides and 22 with the 16-bit sides of bmp2. GIF needs the general minimum of 16.
    const Sample samples[] = {
        {"a.gif", {}, 16},
        {"a.png", {}, 24},
        {"a.jpg", {"-strip"}, 0},
        {"p.jpg", {"-strip", "-interlace", "JPEG"}, 0},
        {"a.bmp", {}, 26},
        {"b3.bmp", {"-define", "bmp:format=bmp3"}, 26},
        {"b2.bmp", {"-define", "bmp:format=bmp2"}, 22},
    };
    for (const Sample& sample : samples) {
        const std::string data = make(sample.name, sample.options);
        ASSERT_FALSE(data.empty()) << sample.name;
        ImageSize size;
        ASSERT_TRUE(sniff_exact(data, size)) << sample.name;
        EXPECT_EQ(size, (ImageSize{37, 21})) << sample.name;

        for (std::size_t n = 0; n < data.size(); ++n) {
            ImageSize part;
            bool found = sniff_exact(data.substr(0, n), part);
            if (sample.header > 0) {
                // Holds in both directions: no size before that many bytes, and a size at each
                // length from there on.
                EXPECT_EQ(found, n >= sample.header) << sample.name << " cut at " << n;
            }
            if (found) {
                // Applies to JPEG as well: a prefix may give no size, but never a wrong one.
                EXPECT_EQ(part, (ImageSize{37, 21})) << sample.name << " cut at " << n;
            }
        }
    }
}

TEST_F(RealImages, CorruptBytesNeverReadOutside) {
    // Every byte of each header overwritten with values that upset lengths; sniff_exact
    // faults on a read outside. What a header cut right after the corrupt byte gives,
    // the whole gives too: more bytes never change a size once found.
    for (const char* name : {"c.gif", "c.png", "c.jpg", "c.bmp"}) {
        // The first 200 bytes cover the headers and keep the work bounded: at most 4 files x 200
        // bytes x 4 values, each sniffed whole and cut.
        const std::string data = make(name).substr(0, 200);
        ASSERT_FALSE(data.empty()) << name;
        for (std::size_t i = 0; i < data.size(); ++i) {
            // The least and greatest byte, and the two on either side of the sign bit, so that
            // lengths become zero, huge or negative.
            for (char value : {'\x00', '\x7F', '\x80', '\xFF'}) {
                std::string corrupt = data;
                corrupt[i] = value;
                ImageSize whole;
                const bool found = sniff_exact(corrupt, whole);
                ImageSize cut;
                // The cut ends with the corrupt byte itself. Many cuts are too short to give a
                // size, and then there is nothing to compare.
                if (sniff_exact(corrupt.substr(0, i + 1), cut)) {
                    EXPECT_TRUE(found) << name << " byte " << i;
                    EXPECT_EQ(cut, whole) << name << " byte " << i;
                }
            }
        }
    }
}

}  // namespace
}  // namespace kelp
