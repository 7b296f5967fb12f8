// Streams: the base defaults, line reading (also across buffer refills), the buffered
// stream's switching between reading and writing, memory streams and copying.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/streams/buffered_stream.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/streams/stream.h"
#include "foundation/streams/stream_copy.h"

namespace kelp {
namespace {

// A seekable source that gives at most `step` bytes per read; after its text it can
// report an error instead of a plain end.
class TrickleStream : public Stream {
public:
    TrickleStream(std::string text, std::size_t step, int error_at_end = 0)
        : text_(std::move(text)), step_(step), error_at_end_(error_at_end) {}
    // Each call gives the smallest of the request, the step and what is left, so "abc" with step 2
    // arrives as 2 bytes, then 1, then 0.
    std::size_t read(void* buffer, std::size_t n) override {
        ++reads;
        // The subtraction can't wrap, because position_ stays within the text: this method adds no
        // more than what is left, and seek clamps.
        std::size_t count = std::min({n, step_, text_.size() - position_});
        // The error appears only on a call that yields nothing. The text is therefore delivered in
        // full while last_error() is still 0, and once set the error stays.
        if (count == 0 && error_at_end_) error_ = error_at_end_;
        std::memcpy(buffer, text_.data() + position_, count);
        position_ += count;
        return count;
    }
    std::int64_t seek(std::int64_t offset, int whence) override {
        // Whence 0 counts from the start and 1 from the current position; other values count from
        // the end.
        std::int64_t base = whence == 0 ? 0 : whence == 1 ? static_cast<std::int64_t>(position_) : static_cast<std::int64_t>(text_.size());
        position_ = static_cast<std::size_t>(std::clamp<std::int64_t>(base + offset, 0, static_cast<std::int64_t>(text_.size())));
        return static_cast<std::int64_t>(position_);
    }
    int last_error() const override { return error_; }
    // Counts every call, also those that return 0, so tests can tell how often a wrapper came down
    // to its source.
    int reads = 0;

private:
    std::string text_;
    std::size_t step_;
    std::size_t position_ = 0;
    int error_at_end_;
    int error_ = 0;
};

// A target that takes at most `per_write` bytes per write and `budget` bytes in all,
// then refuses with error 5; it records seeks, closing and its own end.
class SinkStream : public Stream {
public:
    explicit SinkStream(std::size_t budget = SIZE_MAX, std::size_t per_write = SIZE_MAX)
        : budget(budget), per_write(per_write) {}
    // Both pointers are written through here, so whatever they point to has to outlive the sink.
    ~SinkStream() override {
        if (destroyed) *destroyed = true;
        if (last_data) *last_data = data;
    }
    std::size_t write(const void* bytes, std::size_t n) override {
        std::size_t count = std::min({n, budget, per_write});
        // Error 5 is set only when nothing at all can be taken. A short write still counts as
        // progress and leaves error_ alone, and so the refusal shows up one call later.
        if (count == 0) {
            error_ = 5;
            return 0;
        }
        data.append(static_cast<const char*>(bytes), count);
        budget -= count;
        ++writes;
        return count;
    }
    // Only the request is noted: data keeps growing at its end whatever the offset, and the answer
    // is 0 for every call.
    std::int64_t seek(std::int64_t offset, int whence) override {
        seeks.emplace_back(offset, whence);
        return 0;
    }
    std::int64_t size() override { return static_cast<std::int64_t>(data.size()); }
    bool flush() override {
        ++flushes;
        return true;
    }
    void close() override { closed = true; }
    int writes = 0;
    int last_error() const override { return error_; }
    std::string error_text(int code) const override { return code == 5 ? "Sink is full" : ""; }
    bool set_error(int code) override {
        error_ = code;
        return true;
    }

    std::string data;
    // What is still accepted. Tests raise it midway to let a refusing sink take bytes again.
    std::size_t budget;
    std::size_t per_write;
    std::vector<std::pair<std::int64_t, int>> seeks;
    int flushes = 0;
    bool closed = false;
    bool* destroyed = nullptr;
    std::string* last_data = nullptr;  // receives the data when the sink goes

private:
    int error_ = 0;
};

// Collects lines until read_line fails, then asks once more to check that a finished stream
// doesn't start giving lines again.
std::vector<std::string> read_lines(Stream& stream) {
    std::vector<std::string> lines;
    std::string line;
    while (stream.read_line(line)) lines.push_back(line);
    EXPECT_FALSE(stream.read_line(line));  // the end stays the end
    return lines;
}

// Line readers under test: the base rule, and the buffered one over several inner streams.
struct Reader {
    const char* name;
    // Builds a fresh stream over the given text for each case. The buffered variants own their
    // inner stream, so the caller has just one object to keep.
    std::function<std::unique_ptr<Stream>(const std::string&)> make;
};

// The list is built on the first call and shared by the tests after that. The small steps and the
// capacity of 16 force refills within short texts.
const std::vector<Reader>& readers() {
    static const std::vector<Reader> all = {
        {"memory", [](const std::string& t) { return std::make_unique<MemoryStream>(t); }},
        {"trickle 1", [](const std::string& t) { return std::make_unique<TrickleStream>(t, 1); }},
        {"buffered 16 over memory",
         [](const std::string& t) { return std::make_unique<BufferedStream>(std::make_unique<MemoryStream>(t), 16); }},
        {"buffered 16 over trickle 1",
         [](const std::string& t) { return std::make_unique<BufferedStream>(std::make_unique<TrickleStream>(t, 1), 16); }},
        {"buffered 16 over trickle 5",
         [](const std::string& t) { return std::make_unique<BufferedStream>(std::make_unique<TrickleStream>(t, 5), 16); }},
        {"buffered 4096 over memory",
         [](const std::string& t) { return std::make_unique<BufferedStream>(std::make_unique<MemoryStream>(t)); }},
    };
    return all;
}

TEST(StreamReadLine, LfCrAndCrLfEachEndOneLine) {
    // A terminator ends a line but doesn't open another: "last\r" is one line and "" is none. Text
    // without a terminator at the end, such as the "d" of the first case, still counts as a line.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"a\r\nb\rc\n\nd", {"a", "b", "c", "", "d"}},
        {"a\n\rb", {"a", "", "b"}},  // LF CR is two terminators
        {"\r\n\r\n", {"", ""}},
        {"last\r", {"last"}},
        {"", {}},
    };
    for (const auto& reader : readers())
        for (const auto& [text, lines] : cases) {
            auto stream = reader.make(text);
            EXPECT_EQ(read_lines(*stream), lines) << reader.name << " over [" << text << "]";
        }
}

TEST(StreamReadLine, TerminatorsLandingOnEveryBufferBoundary) {
    // Leading lengths 0 to 39 slide the terminators across more than two buffers of 16. With k =
    // 15 and full fills, the CR is the last byte of the first fill and its LF the first byte of
    // the second; taking them as two terminators would add an empty line.
    for (const auto& reader : readers())
        for (std::size_t k = 0; k < 40; ++k) {
            std::string head(k, 'x');
            auto stream = reader.make(head + "\r\ny\rz\n\r\nw");
            EXPECT_EQ(read_lines(*stream), (std::vector<std::string>{head, "y", "z", "", "w"}))
                << reader.name << " with " << k << " leading bytes";
        }
}

TEST(StreamReadLine, ALastLineCutByAnError) {
    TrickleStream base("abc", 1, 5);
    std::string line;
    EXPECT_FALSE(base.read_line(line));  // the base rule counts the error
    // The error comes with the fourth inner read, after "abc" has arrived one byte at a time. The
    // buffered reader hands out that text as a line first and fails on the following call.
    BufferedStream buffered(std::make_unique<TrickleStream>("abc", 1, 5), 16);
    EXPECT_TRUE(buffered.read_line(line));  // the buffered one keeps the text it got
    EXPECT_EQ(line, "abc");
    EXPECT_FALSE(buffered.read_line(line));
}

TEST(StreamDefaults, TheBaseAcceptsAndDiscards) {
    Stream stream;
    char byte = 0;
    EXPECT_EQ(stream.read(&byte, 1), 0u);
    // Writing claims all three bytes although nothing is kept, so a plain Stream works as a target
    // that swallows its input.
    EXPECT_EQ(stream.write("abc", 3), 3u);
    EXPECT_EQ(stream.seek(10, 0), 0);
    EXPECT_EQ(stream.tell(), 0);
    EXPECT_EQ(stream.size(), 0);
    EXPECT_TRUE(stream.unget());
    EXPECT_TRUE(stream.flush());
    EXPECT_EQ(stream.last_error(), 0);
    EXPECT_EQ(stream.error_text(0), "");
    EXPECT_EQ(stream.error_text(65520), "Unknown error");
    // Success is reported but no code is stored, which is why last_error() is still 0 on the next
    // line.
    EXPECT_TRUE(stream.set_error(7));
    EXPECT_EQ(stream.last_error(), 0);
    EXPECT_EQ(stream.error_message(), "");
}

TEST(StreamDefaults, WriteLineAddsCrLfAndWriteStringWantsEveryByteTaken) {
    MemoryStream memory;
    EXPECT_TRUE(memory.write_line("abc"));
    EXPECT_TRUE(memory.write_line(""));
    EXPECT_EQ(memory.text(), "abc\r\n\r\n");
    // "abc" with CR LF makes five bytes and the budget is four: the LF is left over, and the short
    // count alone makes write_line fail.
    SinkStream short_sink(4);
    EXPECT_FALSE(short_sink.write_line("abc"));
    EXPECT_EQ(short_sink.data, "abc\r");
    EXPECT_EQ(short_sink.error_message(), "");  // that write took four bytes: no error yet
}

TEST(OwningStream, DeletesOnlyAnInnerStreamItOwns) {
    bool borrowed_gone = false, owned_gone = false;
    SinkStream borrowed;
    borrowed.destroyed = &borrowed_gone;
    { OwningStream holder(borrowed); }
    EXPECT_FALSE(borrowed_gone);
    {
        auto owned = std::make_unique<SinkStream>();
        owned->destroyed = &owned_gone;
        // Ownership follows from how the holder is built: a reference is borrowed, a unique_ptr is
        // taken over and deleted with the holder.
        OwningStream holder(std::move(owned));
        EXPECT_TRUE(holder.owns());
    }
    EXPECT_TRUE(owned_gone);
    // The sink's own destruction at the end of the test no longer reports to the flag.
    borrowed.destroyed = nullptr;
}

TEST(PassThroughStream, ForwardsAllButSizeAndSetError) {
    SinkStream inner(3);
    PassThroughStream through(inner);
    EXPECT_EQ(through.write("abcdef", 6), 3u);
    // The first write used up the budget of 3, so this one is refused and sets error 5 in the
    // sink.
    EXPECT_EQ(through.write("d", 1), 0u);
    EXPECT_EQ(through.last_error(), 5);
    EXPECT_EQ(through.error_message(), "Sink is full");
    EXPECT_EQ(through.size(), 0);  // inner's size is 3
    // Answers true, as the base default does, while the inner stream keeps its error.
    EXPECT_TRUE(through.set_error(0));
    EXPECT_EQ(inner.last_error(), 5);  // not forwarded
    through.seek(4, 2);
    EXPECT_TRUE(through.flush());
    through.close();
    EXPECT_EQ(inner.seeks, (std::vector<std::pair<std::int64_t, int>>{{4, 2}}));
    EXPECT_EQ(inner.flushes, 1);
    EXPECT_TRUE(inner.closed);

    // Without an inner stream a write takes 0 bytes, unlike the base Stream, which claims them
    // all.
    PassThroughStream empty;
    char byte;
    EXPECT_EQ(empty.read(&byte, 1), 0u);
    EXPECT_EQ(empty.write("x", 1), 0u);
}

TEST(BufferedStream, CapacityIsClampedTo16Through16384) {
    MemoryStream memory;
    // 15 and 16385 lie just outside the two limits, 256 and 4096 pass unchanged.
    const std::pair<std::size_t, std::size_t> cases[] = {{0, 16}, {15, 16}, {256, 256}, {4096, 4096}, {16385, 16384}, {1u << 30, 16384}};
    for (auto [asked, got] : cases) EXPECT_EQ(BufferedStream(memory, asked).capacity(), got) << asked;
}

TEST(BufferedStream, WritingAfterReadingGivesTheReadAheadBack) {
    MemoryStream memory(std::string(5000, 'a'));
    BufferedStream buffered(memory);
    char head[10];
    ASSERT_EQ(buffered.read(head, 10), 10u);
    EXPECT_EQ(memory.position(), 4096);  // one fill of the whole buffer
    EXPECT_EQ(buffered.write("XY", 2), 2u);
    EXPECT_EQ(memory.position(), 10);  // seeked back by the 4086 unread bytes
    EXPECT_TRUE(buffered.flush());
    EXPECT_EQ(memory.text().substr(8, 6), "aaXYaa");
    char next[3];
    // The flush left the inner stream at 12, just after "XY". The next fill runs ahead again, so
    // tell() has to leave out the unread bytes to answer 12 + 3 = 15.
    ASSERT_EQ(buffered.read(next, 3), 3u);  // reading again continues after the write
    EXPECT_EQ(std::string(next, 3), "aaa");
    EXPECT_EQ(buffered.tell(), 15);
    EXPECT_EQ(memory.text().size(), 5000u);
}

TEST(BufferedStream, ReadingAfterWritingWritesTheBufferFirst) {
    MemoryStream memory("0123456789");
    BufferedStream buffered(memory, 16);
    EXPECT_EQ(buffered.write("ab", 2), 2u);
    char byte;
    // The two waiting bytes must go down before the fill. Otherwise the read would start at
    // position 0 and return '0' instead of '2'.
    ASSERT_EQ(buffered.read(&byte, 1), 1u);
    EXPECT_EQ(byte, '2');
    EXPECT_EQ(memory.text(), "ab23456789");
    std::string line;
    // The read before this pulled in the whole rest of the text, leaving the inner stream at 10
    // with 7 bytes unread. Z lands at index 3 only because those 7 are given back first.
    EXPECT_EQ(buffered.write("Z", 1), 1u);
    ASSERT_TRUE(buffered.read_line(line));
    EXPECT_EQ(line, "456789");
    EXPECT_EQ(memory.text(), "ab2Z456789");
}

TEST(BufferedStream, UngetStepsBackWithinTheReadAheadOnly) {
    BufferedStream buffered(std::make_unique<MemoryStream>("abc"), 16);
    char bytes[2];
    ASSERT_EQ(buffered.read(bytes, 2), 2u);
    EXPECT_TRUE(buffered.unget());
    ASSERT_EQ(buffered.read(bytes, 1), 1u);
    EXPECT_EQ(bytes[0], 'b');

    // A CR ending the read-ahead refills; the next byte is no LF, so the position is 0.
    BufferedStream refilled(std::make_unique<MemoryStream>(std::string(15, 'x') + "\ry"), 16);
    std::string line;
    ASSERT_TRUE(refilled.read_line(line));
    EXPECT_FALSE(refilled.unget());
    // The byte fetched while looking for an LF was not consumed: it begins the next line.
    ASSERT_TRUE(refilled.read_line(line));
    EXPECT_EQ(line, "y");

    MemoryStream memory;
    BufferedStream writing(memory, 16);
    writing.write("a", 1);
    // Bytes waiting to be written are no read-ahead, so there is nothing to step back over.
    EXPECT_FALSE(writing.unget());
}

TEST(BufferedStream, HandsOutWhatHasArrivedWithoutWaitingForMore) {
    // A stream that trickles (a push response) is passed on piece by piece.
    TrickleStream slow("abcdef", 2);
    BufferedStream buffered(slow, 16);
    char bytes[8];
    // Five bytes are asked for, but the single fill brings "ab" and the read returns with those.
    // Looping until five had come would hold back data that is already there.
    EXPECT_EQ(buffered.read(bytes, 5), 2u);
    EXPECT_EQ(slow.reads, 1);
    EXPECT_EQ(buffered.read(bytes, 1), 1u);  // the buffer is empty: one fill of two
    EXPECT_EQ(buffered.read(bytes, 5), 1u);  // the rest of that fill, no new read
    EXPECT_EQ(slow.reads, 2);
}

TEST(BufferedStream, LargeReadsAndWritesGoStraightThroughAnEmptyBuffer) {
    std::string text(100, 'x');
    TrickleStream source(text, 100);
    BufferedStream reader(source, 16);
    char bytes[64];
    // The request exceeds the capacity and nothing is buffered, so the bytes need no stop in the
    // buffer.
    EXPECT_EQ(reader.read(bytes, 64), 64u);
    EXPECT_EQ(source.reads, 1);  // one inner read, not four fills of 16

    // A limit of 1000 bytes per write is never reached here, so sink.writes counts the pieces as
    // the writer passes them down.
    SinkStream sink(SIZE_MAX, 1000);
    BufferedStream writer(sink, 16);
    EXPECT_EQ(writer.write(text.data(), 40), 40u);
    EXPECT_EQ(sink.data.size(), 40u);  // passed on at once
    EXPECT_EQ(writer.write("abc", 3), 3u);
    EXPECT_EQ(sink.data.size(), 40u);  // small writes are buffered
    // Once the partly filled buffer is written out, the rest goes on in one piece.
    EXPECT_EQ(writer.write(text.data(), 60), 60u);
    EXPECT_EQ(sink.writes, 3);  // 40 at once, then 16 from the buffer, then 47
    EXPECT_EQ(sink.data.size(), 103u);
    EXPECT_TRUE(writer.flush());
    EXPECT_EQ(sink.data.size(), 103u);
}

TEST(BufferedStream, UnwrittenBytesStayAtTheFrontUntilTheInnerStreamTakesThem) {
    SinkStream sink(10);
    BufferedStream buffered(sink, 16);
    // All 20 count as written, since the 10 the sink leaves over fit in the buffer. The refusal
    // surfaces only at the flush.
    EXPECT_EQ(buffered.write("abcdefghijklmnopqrst", 20), 20u);  // 10 go down, 10 wait
    EXPECT_EQ(sink.data, "abcdefghij");
    EXPECT_FALSE(buffered.flush());
    EXPECT_EQ(buffered.last_error(), 5);
    sink.budget = 100;
    // The sink never clears its error 5, yet this flush succeeds: the result depends on the bytes
    // being taken, not on an error left from before.
    EXPECT_TRUE(buffered.flush());
    EXPECT_EQ(sink.data, "abcdefghijklmnopqrst");

    SinkStream refusing(0);
    BufferedStream full(refusing, 16);
    // The sink takes nothing, so 16 bytes wait in the buffer and the caller is told that the other
    // 24 were not accepted.
    EXPECT_EQ(full.write(std::string(40, 'z').data(), 40), 16u);  // only what fits in the buffer
    char byte;
    EXPECT_EQ(full.read(&byte, 1), 0u);  // cannot leave writing mode
    std::string line;
    EXPECT_FALSE(full.read_line(line));
    EXPECT_EQ(full.seek(0, 1), 0);  // a seek skips over the unwritten bytes
    // The first seek moves the inner stream past the 16 waiting bytes, to where the caller
    // believes it is; the second is the caller's own. In the other order, or without the first, a
    // relative seek would start 16 bytes too early.
    EXPECT_EQ(refusing.seeks, (std::vector<std::pair<std::int64_t, int>>{{16, 1}, {0, 1}}));
}

TEST(BufferedStream, FlushWhileReadingDropsTheReadAheadWithoutMovingTheInnerStream) {
    MemoryStream memory("abcdef");
    BufferedStream buffered(memory, 16);
    char byte;
    ASSERT_EQ(buffered.read(&byte, 1), 1u);
    EXPECT_TRUE(buffered.flush());
    // The fill took all six bytes, and flush leaves the inner stream there. The five unread bytes
    // are given up and the next read finds the end; a write, in contrast, seeks back first.
    EXPECT_EQ(memory.position(), 6);
    EXPECT_EQ(buffered.read(&byte, 1), 0u);
}

TEST(BufferedStream, CloseAndDestructionWriteTheBufferOut) {
    SinkStream closed_sink;
    {
        BufferedStream buffered(closed_sink, 16);
        EXPECT_TRUE(buffered.write_line("abc"));
        // Five bytes fit in the buffer of 16, so nothing has gone down before close.
        EXPECT_EQ(closed_sink.data, "");
        buffered.close();
        EXPECT_EQ(closed_sink.data, "abc\r\n");
        EXPECT_TRUE(closed_sink.closed);
    }
    bool gone = false;
    std::string last_seen;
    {
        auto owned = std::make_unique<SinkStream>();
        owned->destroyed = &gone;
        // The sink dies with the buffer, so its data can be checked only through this copy, made
        // in its destructor. Finding "tail" there shows that the flush came before the deletion.
        owned->last_data = &last_seen;
        BufferedStream buffered(std::move(owned), 16);
        EXPECT_TRUE(buffered.write_string("tail"));
    }
    EXPECT_TRUE(gone);  // an owned inner stream goes with the buffer, after the flush
    EXPECT_EQ(last_seen, "tail");
}

TEST(MemoryStream, WritesPastTheEndFillWithNulBytes) {
    MemoryStream memory("abc");
    EXPECT_EQ(memory.seek(5, 0), 5);
    EXPECT_EQ(memory.write("x", 1), 1u);
    // The length is given because the literal holds NUL bytes, at which a plain conversion would
    // stop.
    EXPECT_EQ(memory.text(), std::string("abc\0\0x", 6));
    EXPECT_EQ(memory.size(), 6);
    EXPECT_EQ(memory.write("", 0), 0u);
    EXPECT_EQ(memory.seek(-2, 2), 4);
    // Position 4 holds a NUL and 5 the x. Both are overwritten in place, so the size stays 6.
    EXPECT_EQ(memory.write("yz", 2), 2u);
    EXPECT_EQ(memory.text(), std::string("abc\0yz", 6));
    EXPECT_EQ(memory.seek(-3, 1), 3);
    EXPECT_EQ(memory.seek(99, 7), 3);  // an unknown whence leaves the position
    EXPECT_EQ(memory.seek(-10, 1), 0);  // no position below the start
}

TEST(MemoryStream, ReadsWhatIsLeftAndCloseEmpties) {
    MemoryStream memory("hello");
    char buffer[8];
    EXPECT_EQ(memory.read(buffer, 3), 3u);
    EXPECT_EQ(memory.read(buffer, 8), 2u);
    EXPECT_EQ(std::string(buffer, 2), "lo");
    EXPECT_EQ(memory.read(buffer, 8), 0u);
    // A position past the end is allowed, as in the write test above, and reading there gives 0
    // bytes.
    memory.seek(10, 0);
    EXPECT_EQ(memory.read(buffer, 8), 0u);
    // Closing resets the position along with the text, so tell() is 0 and not the 10 from the
    // seek.
    memory.close();
    EXPECT_EQ(memory.text(), "");
    EXPECT_EQ(memory.tell(), 0);
}

TEST(CopyStream, CopiesExactlyNBytesInChunks) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text.push_back(static_cast<char>('a' + i % 26));
    TrickleStream source(text, 10000);
    // One piece of 10000 bytes takes 100 writes, so the copy has to carry on after each short
    // write. The source holds twice the amount asked for, which shows that copying stops at n.
    SinkStream target(SIZE_MAX, 100);  // takes 100 bytes per write
    EXPECT_TRUE(copy_stream(source, target, 10000));
    EXPECT_EQ(target.data, text.substr(0, 10000));
    EXPECT_EQ(source.reads, 1);  // one large piece

    TrickleStream untouched("abc", 3);
    // With nothing to copy the source isn't touched, so a read that might wait is avoided.
    EXPECT_TRUE(copy_stream(untouched, target, 0));
    EXPECT_EQ(untouched.reads, 0);
}

TEST(CopyStream, EndOfSourceIsFineButErrorsAreNot) {
    TrickleStream short_source("abc", 2);
    SinkStream target;
    // 100 is an upper limit here: the source ends after 3 bytes without an error, and that counts
    // as success.
    EXPECT_TRUE(copy_stream(short_source, target, 100));
    EXPECT_EQ(target.data, "abc");

    TrickleStream broken("abc", 2, 9);
    EXPECT_FALSE(copy_stream(broken, target, 100));

    TrickleStream source("abcdef", 6);
    SinkStream refusing(4);
    // The sink takes four bytes and refuses the rest. The copy fails, but what was already written
    // stays in the target.
    EXPECT_FALSE(copy_stream(source, refusing, 6));
    EXPECT_EQ(refusing.data, "abcd");
}

TEST(ReadAll, ReadsToTheEndAndAnswersWhetherAnErrorCameUp) {
    std::string text(10000, 'q');
    TrickleStream whole(text, 777);
    // Old contents are there to show that read_all replaces the string rather than appending to
    // it.
    std::string out = "old";
    EXPECT_TRUE(read_all(whole, out));
    EXPECT_EQ(out, text);

    TrickleStream broken("abc", 2, 9);
    EXPECT_FALSE(read_all(broken, out));
    // On an error the text read so far is kept, so the result has to be checked to tell it from a
    // complete one.
    EXPECT_EQ(out, "abc");
    EXPECT_FALSE(read_all(broken, out));  // an error already set: nothing is read
    EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace kelp
