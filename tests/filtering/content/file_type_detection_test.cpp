// Detection of body kinds from their first bytes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "filtering/content/file_type_detection.h"

namespace kelp {
namespace {

using namespace std::string_literals;

// The kind of exactly these bytes, held in a buffer of their own size so that
// a read past the end is caught by the sanitizer build.
FileKind kind_of(const std::string& bytes) {
    auto copy = std::make_unique<std::uint8_t[]>(bytes.size() + 1);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    // Empty input is handed over as a null pointer with length 0, so the detector must check
    // before it reads.
    return detect_file_kind(bytes.empty() ? nullptr : copy.get(), bytes.size());
}

// `head` followed by `fill` up to `length` bytes.
std::string padded(const std::string& head, std::size_t length = 40, char fill = '\0') {
    // The default of 40 bytes keeps short signatures clear of the 30-byte minimum. The fill
    // matters too: zero bytes rule out text, so a signature that does not match ends as Binary,
    // while letters or blanks leave Text possible. A head already long enough is not cut.
    std::string data = head;
    if (data.size() < length) data.append(length - data.size(), fill);
    return data;
}

struct Case {
    // Printed when a case fails, to tell which row it was.
    const char* what;
    std::string bytes;
    FileKind expected;
};

TEST(DetectFileKind, SignaturesByFirstByte) {
    // The s suffix keeps zero bytes inside the literals; without it a string would end at its
    // first one. A literal is split in two where the next letter would be read as part of the hex
    // escape, as before "Exif". Lengths are little-endian: the flash case with 20 03 00 00 has
    // length 800, and 00 00 00 01 is 16777216, which is refused. In the DOS cases, 2 letters and
    // 22 filler bytes put the value at offset 24, where 64 passes and 63 does not.
    const Case cases[] = {
        {"MPEG pack header", padded("\x00\x00\x01\xBA"s), FileKind::Mpg},
        {"MPEG sequence header", padded("\x00\x00\x01\xB3"s), FileKind::Mpg},
        {"icon", padded("\x00\x00\x01\x00\x01\x00"s), FileKind::Icon},
        {"00 00 01 AF is no stream", padded("\x00\x00\x01\xAF"s), FileKind::Binary},
        {"windows metafile", padded("\x01\x00\x09\x00"s), FileKind::Wmf},
        {"gzip", padded("\x1F\x8B\x08\x00"s), FileKind::Gzip},
        {"pdf", padded("%PDF-1.4\n", 40, 'x'), FileKind::Pdf},
        {"pdf without hyphen", padded("%PDF1.4\n", 40, 'x'), FileKind::Text},
        {"asf header", padded("\x30\x26\xB2\x75\x8E\x66\xCF\x11"s), FileKind::Wmv},
        {"doctype", padded("<!DOCTYPE html>", 40, ' '), FileKind::Html},
        {"doctype lower case", padded("<!doctype html>", 40, ' '), FileKind::Html},
        {"html tag", padded("<html><body>", 40, ' '), FileKind::Html},
        {"html tag mixed case", padded("<HtMl>", 40, ' '), FileKind::Html},
        {"html after a blank", padded(" <html>\n", 40, ' '), FileKind::Text},
        {"html after a line break", padded("\n<html>", 40, ' '), FileKind::Text},
        {"bitmap", padded("BM\x36\x10\x00\x00\x00\x00"s), FileKind::Bitmap},
        {"BM with byte 6 set", padded("BM\x36\x10\x00\x00\x01\x00"s), FileKind::Binary},
        {"flash", padded("FWS\x09\x20\x03\x00\x00"s), FileKind::Shockwave},
        {"flash version 30", padded("FWS\x1E\x20\x03\x00\x00"s), FileKind::Binary},
        {"flash of 16 MiB", padded("FWS\x09\x00\x00\x00\x01"s), FileKind::Binary},
        {"flash of length 0", padded("FWS\x09\x00\x00\x00\x00"s), FileKind::Binary},
        {"gif87a", padded("GIF87a\x01\x00\x01\x00"s), FileKind::Gif},
        {"gif89a", padded("GIF89a\x01\x00\x01\x00"s), FileKind::Gif},
        {"id3 tag", padded("ID3\x03\x00"s), FileKind::Mp3},
        {"mpeg audio frame", padded("\xFF\xFB\x90\x64"s), FileKind::Mp3},
        {"utf-16le byte-order mark", padded("\xFF\xFEh\x00i\x00"s), FileKind::Binary},
        {"utf-16le mark before 8-bit text", padded("\xFF\xFE\n", 40, 'a'), FileKind::Text},
        {"jfif jpeg", padded("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00"s), FileKind::Jpeg},
        {"exif jpeg", padded("\xFF\xD8\xFF\xE1\x00\x10""Exif\x00"s), FileKind::Binary},
        {"dos program", padded("MZ" + std::string(22, '\x01') + "\x40\x00"s), FileKind::Executable},
        {"dos stub of 63 bytes", padded("MZ" + std::string(22, '\x01') + "\x3F\x00"s), FileKind::Binary},
        {"ogg", padded("OggS\x00\x02"s), FileKind::Ogg},
        {"zip", padded("PK\x03\x04"s), FileKind::Pkzip},
        {"zip end record", padded("PK\x05\x06"s), FileKind::Binary},
        {"wave", padded("RIFF\x24\x08\x00\x00WAVEfmt "s), FileKind::Wav},
        {"avi", padded("RIFF\x24\x08\x00\x00""AVI LIST"s), FileKind::Avi},
        {"riff of another type", padded("RIFF\x24\x08\x00\x00WEBPVP8 "s), FileKind::Binary},
        {"PIF is no riff", padded("PIF\x24\x08\x00\x00\x00WAVEfmt "s), FileKind::Binary},
        {"rar", padded("Rar!\x1A\x07\x00"s), FileKind::Rar},
        {"arj", padded("\x60\xEA\x22\x00\x1E\x06\x01\x00\x10\x00\x02"s), FileKind::Arj},
        {"png", padded("\x89PNG\r\n\x1A\n"s), FileKind::Png},
        {"java class", padded("\xCA\xFE\xBA\xBE\x00\x00\x00\x34"s), FileKind::Java},
        {"quicktime moov", padded("\x00\x00\x00\x20moov"s), FileKind::Mov},
        {"quicktime mdat", padded("\x00\x00\x00\x20mdat"s), FileKind::Mov},
        {"MOOV upper case", padded("\x00\x00\x00\x20MOOV"s), FileKind::Binary},
    };
    // Near misses stand beside the real signatures: the "PIF" row has WAVE at offset 8 just as a
    // RIFF file does, so it shows that the type at that place is not enough without the first four
    // bytes.
    for (const Case& c : cases) EXPECT_EQ(kind_of(c.bytes), c.expected) << c.what;
}

TEST(DetectFileKind, FewerThanThirtyBytesAreUnknown) {
    // 6 letters and 23 filler bytes make 29, one short of the minimum. The same bytes with one
    // more are recognised, so only the length decides.
    const std::string gif = "GIF89a" + std::string(23, '\x01');
    EXPECT_EQ(kind_of(gif), FileKind::Unknown);
    EXPECT_EQ(kind_of(gif + '\x01'), FileKind::Gif);
    EXPECT_EQ(kind_of(""), FileKind::Unknown);
    // A null pointer gives Unknown whatever length comes with it.
    EXPECT_EQ(detect_file_kind(nullptr, 100), FileKind::Unknown);
}

TEST(DetectFileKind, TextScan) {
    // 40 letters take every case past the length minimum, so the outcome rests on the control
    // bytes alone.
    const std::string line(40, 'a');
    // Text needs at least one line feed and none of the control bytes that rule it out. Form feed,
    // backspace and zero do so even when a line feed is present; tab, bell, vertical tab, escape
    // and bytes from 0x80 up do not. Without a line feed, otherwise clean letters stay Unknown
    // rather than Binary.
    const Case cases[] = {
        {"no line feed", line, FileKind::Unknown},
        {"one line feed", line + "\n", FileKind::Text},
        {"tab, bell, vertical tab, escape, carriage return",
         "a\tb\ac\vd\x1B" "e\r\n" + line, FileKind::Text},
        {"form feed", line + "\n\f", FileKind::Binary},
        {"backspace", "\b\n" + line, FileKind::Binary},
        {"nul", line + "\n" + '\0', FileKind::Binary},
        {"high bytes", std::string(40, '\xE9') + "\n\x80\xFF", FileKind::Text},
    };
    for (const Case& c : cases) EXPECT_EQ(kind_of(c.bytes), c.expected) << c.what;
}

TEST(DetectFileKind, BatchFiles) {
    // Lifts each case over the 30-byte minimum. In the last two cases it stands in front, to place
    // the at sign near the end.
    const std::string tail(30, 'x');
    // Only the first at sign is looked at, so the one in the mail address hides the real command
    // after it. For the last two rows: with "@echox" the length is 37 and the at sign is at 31,
    // below 37 - 5 = 32; with "@echo" the length is 36, and 31 is not below 31, so it stays Text.
    const Case cases[] = {
        {"echo off", "@ECHO OFF\r\nrem start\r\n" + tail, FileKind::Batch},
        {"lower case", "@echo off\r\n" + tail, FileKind::Batch},
        {"after other text", "rem setup\r\n@Echo on\r\n" + tail, FileKind::Batch},
        {"first at sign of a mail address", "mail me@example.org\n@echo off\n" + tail, FileKind::Text},
        {"at sign without echo", "@rem nothing\n" + tail, FileKind::Text},
        // The at sign must lie within the first length - 5 bytes.
        {"at sign 6 from the end", tail + "\n@echox", FileKind::Batch},
        {"at sign 5 from the end", tail + "\n@echo", FileKind::Text},
    };
    for (const Case& c : cases) EXPECT_EQ(kind_of(c.bytes), c.expected) << c.what;
}

TEST(DetectFileKind, NeverAnswersGroupsOrJavascript) {
    // A script body is text to the detector; Javascript comes only from a content type.
    EXPECT_EQ(kind_of("function f() { return 1; }\nvar x = f();\n"), FileKind::Text);
}

TEST(DetectBodyFileKind, LooksAtTheFirstNinetyBytes) {
    std::string body(200, 'a');
    // Index 89 is the last of the 90 bytes looked at, so this line feed still counts and makes the
    // body Text.
    body[89] = '\n';
    EXPECT_EQ(detect_body_file_kind(body), FileKind::Text);
    body[89] = 'a';
    // One byte further on, the same line feed goes unseen, and the body is Unknown as if it had
    // none.
    body[90] = '\n';
    EXPECT_EQ(detect_body_file_kind(body), FileKind::Unknown);
    // The limit holds for bytes that rule out text as well: a form feed at 90 changes nothing, and
    // at 89 it makes the body Binary.
    body[90] = '\f';
    EXPECT_EQ(detect_body_file_kind(body), FileKind::Unknown);
    body[89] = '\f';
    EXPECT_EQ(detect_body_file_kind(body), FileKind::Binary);
    // The 30-byte minimum applies here too: 29 line feeds would otherwise pass as text.
    EXPECT_EQ(detect_body_file_kind(std::string(29, '\n')), FileKind::Unknown);
}

}  // namespace
}  // namespace kelp
