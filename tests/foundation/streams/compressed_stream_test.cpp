/*
 * Checks the gzip writer and the inflating reader against zlib itself, against each other and
 * against the system's gzip program. Most tests build a body with sample_body, compress it with
 * compress, gzip or gzip_file, and read it back through an InflateReader over a memory stream.
 * Because a read of 0 means both the end and a failure, the tests look at last_error after the
 * data. The remaining tests cover damaged, shortened and empty input, errors of the inner stream,
 * and what is left on disk when archiving fails.
 */
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/files/directory_listing.h"
#include "foundation/files/handle_stream.h"
#include "foundation/streams/gzip_writer.h"
#include "foundation/streams/inflate_reader.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/streams/stream_copy.h"
#include "support/pausing_stream.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

using test::read_file;
using test::run_program;
using test::ScratchDirectory;
using test::write_file;

// Text that compresses well, followed by bytes that do not.
std::string sample_body(std::size_t size) {
    std::string body;
    // The fixed start value makes the body the same for the same size, so tests can build it again
    // and compare.
    std::uint32_t noise = 12345;
    while (body.size() < size / 2) body += "<p>The quick brown fox jumps over the lazy dog.</p>\n";
    // Size 1 skips the text loop and gives one noise byte. Sizes from 2 to 51 would give one whole
    // text line of 52 bytes, so the exact size holds only for the very small and the large values
    // used here.
    while (body.size() < size) {
        noise = noise * 1103515245u + 12345u;
        // Takes the top eight bits, since the low bits of such a generator repeat after a short
        // cycle and would compress.
        body += static_cast<char>(noise >> 24);
    }
    return body;
}

// Compresses with zlib directly: window bits -15 raw, 15 zlib, 31 gzip.
std::string compress(const std::string& data, int window_bits, const std::string& dictionary = "") {
    // The zeroed structure also leaves the allocator pointers null, which tells zlib to use its
    // own.
    z_stream zlib{};
    EXPECT_EQ(deflateInit2(&zlib, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The dictionary has to be set after the initialisation and before the first deflate. The zlib
    // header then says that a reader needs the same dictionary.
    if (!dictionary.empty()) {
        deflateSetDictionary(&zlib, reinterpret_cast<const Bytef*>(dictionary.data()),
                             static_cast<uInt>(dictionary.size()));
    }
    // Room for the worst case lets one deflate call with Z_FINISH write the whole stream; with
    // less it would not answer Z_STREAM_END.
    std::string out(deflateBound(&zlib, data.size()) + 64, '\0');
    // The cast only satisfies zlib's older pointer type; deflate does not write to its input.
    zlib.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zlib.avail_in = static_cast<uInt>(data.size());
    zlib.next_out = reinterpret_cast<Bytef*>(out.data());
    zlib.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zlib, Z_FINISH), Z_STREAM_END);
    out.resize(zlib.total_out);
    deflateEnd(&zlib);
    return out;
}

// Reads the reader to its end in pieces of the given size.
std::string inflate_all(InflateReader& reader, std::size_t piece = 1000) {
    // The loop ends at the first read that gives 0, which may be the end or an error. Callers that
    // care have to ask the reader's last_error afterwards.
    std::string out;
    std::string buffer(piece, '\0');
    while (std::size_t got = reader.read(buffer.data(), piece)) out.append(buffer, 0, got);
    return out;
}

std::string gzip(const std::string& data) {
    MemoryStream target;
    {
        // The flush finishes the gzip stream, trailer included. The inner block then ends the
        // writer before the target's text is taken.
        GzipWriter writer(target);
        EXPECT_EQ(writer.write(data.data(), data.size()), data.size());
        EXPECT_TRUE(writer.flush());
        EXPECT_EQ(writer.last_error(), 0);
    }
    return target.text();
}

TEST(GzipWriter, RoundTripThroughTheReader) {
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{200000}}) {
        SCOPED_TRACE(size);
        const std::string body = sample_body(size);
        const std::string compressed = gzip(body);
        // Ten bytes of header and eight of trailer are there even when the body is empty.
        ASSERT_GE(compressed.size(), 18u);
        // The two gzip identification bytes, followed by method 8, which is deflate.
        EXPECT_EQ(compressed.substr(0, 3), "\x1f\x8b\x08");
        // Pieces of 7 bytes make the reader stop in the middle of its decoded data again and
        // again; 65536 lets it hand over much at once.
        for (std::size_t piece : {std::size_t{7}, std::size_t{65536}}) {
            MemoryStream source(compressed);
            InflateReader reader(source, false);
            EXPECT_EQ(inflate_all(reader, piece), body);
            EXPECT_EQ(reader.last_error(), 0);
            // A read after the end answers 0 with no error.
            char byte;
            EXPECT_EQ(reader.read(&byte, 1), 0u);
            EXPECT_EQ(reader.last_error(), 0);
        }
    }
}

TEST(InflateReader, HeaderFormsAndRawData) {
    const std::string body = sample_body(50000);
    struct Case {
        const char* name;
        int window_bits;
        // Passed to the reader: true means there is no header to look for, false lets it tell gzip
        // from zlib by the first bytes.
        bool raw;
        bool decodes;
    };
    const Case cases[] = {
        {"gzip, detected", 31, false, true},
        {"zlib, detected", 15, false, true},
        {"raw deflate", -15, true, true},
        {"raw deflate taken for a header", -15, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream source(compress(body, c.window_bits));
        InflateReader reader(source, c.raw);
        const std::string out = inflate_all(reader);
        if (c.decodes) {
            EXPECT_EQ(out, body);
            EXPECT_EQ(reader.last_error(), 0);
        } else {
            // Raw data begins with no valid header, so with detection on the reader reports an
            // error and does not guess that the data is raw.
            EXPECT_EQ(reader.last_error(), Z_DATA_ERROR);
            EXPECT_EQ(reader.error_message(), "Zlib: incorrect header check");
        }
    }
}

// What the coded data so far decodes to is handed on when no more of it is ready.
TEST(InflateReader, HandsOnWhatItDecodedWhenNoMoreInputIsReady) {
    const std::string first = "data: first event\n\n";
    const std::string second = sample_body(20000);
    z_stream zlib{};
    ASSERT_EQ(deflateInit2(&zlib, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<std::string> pieces;
    // Both pieces come from one zlib stream. Z_SYNC_FLUSH ends the first on a byte boundary with
    // all of its input written out, so it can be decoded alone; Z_FINISH ends the stream with the
    // second.
    for (const auto& [data, mode] : {std::pair{&first, Z_SYNC_FLUSH}, std::pair{&second, Z_FINISH}}) {
        std::string out(deflateBound(&zlib, data->size()) + 64, '\0');
        zlib.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data->data()));
        zlib.avail_in = static_cast<uInt>(data->size());
        zlib.next_out = reinterpret_cast<Bytef*>(out.data());
        zlib.avail_out = static_cast<uInt>(out.size());
        deflate(&zlib, mode);
        // The length comes from the space left in this buffer, because total_out would count both
        // pieces.
        pieces.push_back(out.substr(0, out.size() - zlib.avail_out));
    }
    deflateEnd(&zlib);

    test::PausingStream coded(pieces);
    InflateReader reader(coded, false);
    std::string buffer(65536, '\0');
    // Asks for 65536 bytes when only the 19 of the first event can be decoded. The read has to
    // return those 19 and not wait for more, or a slow event stream would reach its user late.
    const std::size_t got = reader.read(buffer.data(), buffer.size());
    EXPECT_EQ(buffer.substr(0, got), first);
    EXPECT_FALSE(coded.waited()) << "the reader waited to fill its buffer";
    // Lets the second piece through; the same reader then continues in the middle of the stream.
    coded.arrive();
    EXPECT_EQ(inflate_all(reader), second);
    EXPECT_EQ(reader.last_error(), 0);
}

TEST(InflateReader, CorruptBodyGivesZlibsTextAndIsReadToItsEnd) {
    std::string damaged = compress(sample_body(20000), 31);
    // The third byte of a gzip header names the method, and only 8 is defined for deflate.
    damaged[2] = 9;  // not the deflate method
    MemoryStream source(damaged + std::string(10000, 'z'));
    InflateReader reader(source, false);
    char buffer[100];
    EXPECT_EQ(reader.read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(reader.last_error(), Z_DATA_ERROR);
    EXPECT_EQ(reader.error_message(), "Zlib: unknown compression method");
    // After the error the reader still consumed the rest of its source, including the 10000 bytes
    // added behind the body.
    EXPECT_EQ(source.position(), source.size());
    // The error stays: a further read gives 0 again with the same code and does not start afresh.
    EXPECT_EQ(reader.read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(reader.last_error(), Z_DATA_ERROR);
}

TEST(InflateReader, BodyCutShortIsAnError) {
    const std::string body = sample_body(100000);
    for (int window_bits : {31, -15}) {
        SCOPED_TRACE(window_bits);
        const std::string compressed = compress(body, window_bits);
        // Cut inside the data, and just before the end (a gzip trailer or the last block).
        for (std::size_t keep : {compressed.size() / 2, compressed.size() - 3}) {
            // Half the length cuts into the compressed data. Three bytes short leaves a gzip
            // stream with 5 of its 8 trailer bytes, so the whole body may decode and the stream is
            // still incomplete.
            MemoryStream source(compressed.substr(0, keep));
            InflateReader reader(source, window_bits < 0);
            const std::string out = inflate_all(reader, 4096);
            // What was decoded so far is delivered first.
            EXPECT_EQ(out, body.substr(0, out.size()));
            // Input that ends before the stream does must not look like a normal end, since the
            // data delivered so far gives no sign of it.
            EXPECT_EQ(reader.last_error(), Z_BUF_ERROR);
            EXPECT_EQ(reader.error_message(), "Zlib: inflate error");
        }
    }
}

TEST(InflateReader, EmptyBodyIsNoError) {
    MemoryStream source;
    InflateReader reader(source, false);
    char byte;
    EXPECT_EQ(reader.read(&byte, 1), 0u);
    // No input at all is treated as an empty body, unlike a stream that has begun and then breaks
    // off.
    EXPECT_EQ(reader.last_error(), 0);
}

TEST(InflateReader, PresetDictionaryStreamIsADataError) {
    MemoryStream source(compress(sample_body(5000), 15, "a preset dictionary"));
    InflateReader reader(source, false);
    char buffer[256];
    EXPECT_EQ(reader.read(buffer, sizeof buffer), 0u);
    // Zlib answers such a stream by asking for the dictionary. The reader has none to give and
    // reports a data error, with the general text.
    EXPECT_EQ(reader.last_error(), Z_DATA_ERROR);
    EXPECT_EQ(reader.error_message(), "Zlib: inflate error");
}

TEST(InflateReader, InnerErrorsKeepTheirOwnText) {
    // A stream on no descriptor fails with EBADF.
    InflateReader reader(std::make_unique<HandleStream>(), false);
    char byte;
    EXPECT_EQ(reader.read(&byte, 1), 0u);
    // The inner stream's code is passed on unchanged and its text carries no "Zlib:" prefix, so a
    // failed read can be told from bad data. This reader was given the inner stream as a
    // unique_ptr and owns it.
    EXPECT_EQ(reader.last_error(), EBADF);
    EXPECT_EQ(reader.error_message(), "Bad file descriptor");
}

TEST(CompressedStreams, WrongDirectionAnswersZero) {
    MemoryStream memory;
    InflateReader reader(memory, false);
    EXPECT_EQ(reader.write("x", 1), 0u);
    EXPECT_FALSE(reader.unget());
    EXPECT_EQ(reader.size(), 0);
    GzipWriter writer(memory);
    char byte;
    EXPECT_EQ(writer.read(&byte, 1), 0u);
    EXPECT_FALSE(writer.unget());
}

// Takes a limited number of bytes, then fails with "no space left".
class FullDisk : public Stream {
public:
    explicit FullDisk(std::size_t room) : room_(room) {}
    std::size_t write(const void*, std::size_t n) override {
        // With room for 10 bytes, a write of 15 takes 10 and sets ENOSPC, and the next takes none.
        // A write that fits sets the error back to 0.
        const std::size_t taken = n < room_ ? n : room_;
        room_ -= taken;
        error_ = taken < n ? ENOSPC : 0;
        return taken;
    }
    int last_error() const override { return error_; }
    std::string error_text(int code) const override { return code == ENOSPC ? "Disk full" : ""; }

private:
    std::size_t room_;
    int error_ = 0;
};

TEST(GzipWriter, FailedWriteOutStopsWithTheInnerError) {
    FullDisk disk(10000);
    GzipWriter writer(disk);
    // Half of the body is noise that hardly compresses, so the output is far larger than the
    // disk's 10000 bytes and the failure comes during the write, not only at the flush.
    const std::string body = sample_body(400000);
    EXPECT_LT(writer.write(body.data(), body.size()), body.size());
    EXPECT_EQ(writer.last_error(), ENOSPC);
    EXPECT_EQ(writer.error_message(), "Disk full");
    // Once writing out has failed, the writer takes no more data and the flush cannot finish the
    // stream.
    EXPECT_EQ(writer.write("x", 1), 0u);
    EXPECT_FALSE(writer.flush());
}

TEST(GzipWriter, NoDataAfterTheFinish) {
    MemoryStream target;
    GzipWriter writer(target);
    ASSERT_TRUE(writer.write_string("log line"));
    ASSERT_TRUE(writer.flush());
    const std::string finished = target.text();
    // The flush before it ended the gzip stream, so later data is refused and not begun as a
    // second stream.
    EXPECT_EQ(writer.write("more", 4), 0u);
    EXPECT_EQ(writer.error_message(), "Zlib: deflate error");
    // Uses the text saved before the refused write, to show that the flush alone made a complete
    // archive.
    MemoryStream source(finished);
    InflateReader reader(source, false);
    EXPECT_EQ(inflate_all(reader), "log line");
}

TEST(GzipFile, SystemGunzipReadsTheArchive) {
    ScratchDirectory scratch;
    for (const std::string& body : {sample_body(300000), std::string()}) {
        SCOPED_TRACE(body.size());
        write_file(scratch.file("kelp.log.temp"), body);
        // The second round, with an empty body, writes over the archive of the first, so replacing
        // an existing target is covered too.
        ASSERT_TRUE(gzip_file(scratch.file("kelp.log.temp"), scratch.file("kelp.log.0.gz")));
        const test::ProgramResult unpacked =
            run_program("/bin/gzip", {"-dc", scratch.file("kelp.log.0.gz")});
        EXPECT_EQ(unpacked.exit_code, 0) << unpacked.err;
        // Compared inside EXPECT_TRUE so that a failure does not print both bodies of 300000
        // bytes.
        EXPECT_TRUE(unpacked.out == body);
    }
    // Nothing is left beside the archive.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(scratch.path()))
        ++entries;
    // The source and the archive: gzip_file does not delete its source and leaves no temporary
    // file.
    EXPECT_EQ(entries, 2u);
}

TEST(GzipFile, ReaderDecodesWhatSystemGzipWrote) {
    ScratchDirectory scratch;
    const std::string body = sample_body(100000);
    write_file(scratch.file("page"), body);
    // The program replaces "page" by "page.gz" and by default stores the original name in the
    // header, so the reader also has to get past an optional header field.
    ASSERT_EQ(run_program("/bin/gzip", {"-9", scratch.file("page")}).exit_code, 0);
    MemoryStream source(read_file(scratch.file("page.gz")));
    InflateReader reader(source, false);
    EXPECT_EQ(inflate_all(reader), body);
    EXPECT_EQ(reader.last_error(), 0);
}

TEST(GzipFile, FailuresLeaveNoArchive) {
    ScratchDirectory scratch;
    EXPECT_FALSE(gzip_file(scratch.file("missing"), scratch.file("out.gz")));
    // A missing source is noticed without leaving an empty archive behind.
    EXPECT_FALSE(std::filesystem::exists(scratch.file("out.gz")));
    write_file(scratch.file("source"), "data");
    EXPECT_FALSE(gzip_file(scratch.file("source"), scratch.file("no/such/dir/out.gz")));
    // A target in the way that cannot be replaced stays as it was.
    std::filesystem::create_directory(scratch.file("busy.gz"));
    // The file inside keeps the directory from being empty, so it cannot simply be replaced by a
    // file of the same name.
    write_file(scratch.file("busy.gz/inside"), "inside");
    EXPECT_FALSE(gzip_file(scratch.file("source"), scratch.file("busy.gz")));
    EXPECT_EQ(read_file(scratch.file("busy.gz/inside")), "inside");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(scratch.path()))
        ++entries;
    // Counts "source" and "busy.gz" only, since the iterator does not go into directories. A
    // temporary file left by one of the failed calls would make it three.
    EXPECT_EQ(entries, 2u);
}

}  // namespace
}  // namespace kelp
