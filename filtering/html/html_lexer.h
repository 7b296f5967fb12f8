// Turns the body of an HTML response into tokens. Every byte of the body is
// handed on: joined, the text forms of the tokens give back the body exactly.
// The lexer never fails; what does not parse as a tag or a comment is text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "filtering/html/html_tag.h"
#include "filtering/html/html_token.h"
#include "filtering/html/token_source.h"

namespace kelp {

class Stream;

// script, style, textarea and title: their content is text up to their end tag.
bool is_raw_text_element(std::string_view lower_name);

class HtmlLexer : public TokenSource {
public:
    // Text, raw text and comments are handed on in pieces of at most this size.
    static constexpr std::size_t max_piece = std::size_t(1) << 20;
    // A tag longer than this is handed on as text.
    static constexpr std::size_t max_tag = std::size_t(16) << 20;
    // Attributes of one tag beyond this many are kept in its bytes but not read.
    static constexpr std::size_t max_attributes = 4096;
    // A body that is not text passes in chunks of this size.
    static constexpr std::size_t non_text_chunk = 8192;
    // The first bytes of the body decide whether it is HTML at all.
    static constexpr std::size_t first_read = 1024;

    // The source is not owned. The first KiB of it is read at once, or what has arrived
    // of it when the source has nothing more ready. Text, and the chunks of a body that
    // is not HTML, are handed on as far as they have arrived whenever the source has
    // nothing more ready, so a page that comes in pieces is passed on in pieces; tags,
    // comments and the content of scripts are handed on whole.
    explicit HtmlLexer(Stream& source);
    ~HtmlLexer() override;
    HtmlLexer(const HtmlLexer&) = delete;
    HtmlLexer& operator=(const HtmlLexer&) = delete;

    // The next token, owned by the caller; false with out empty when the body
    // is exhausted.
    bool next_token(HtmlTokenPtr& out);
    bool get_token(HtmlTokenPtr& out) override { return next_token(out); }

    // What the first read decided.
    bool is_non_text() const { return mode_ == Mode::non_text; }
    bool is_plain_text() const { return mode_ == Mode::plain; }

private:
    enum class Mode : std::uint8_t {
        normal,       // markup and text
        raw_text,     // inside script, style, textarea or title
        non_text,     // the body is not text: chunks to the end
        plain,        // the body is not HTML: text to the end
        declaration,  // the rest of a long declaration, as text
        comment,      // the rest of a long comment, as text
        long_tag,     // the rest of an overlong tag, as text
    };
    enum class TagState : std::uint8_t {
        name, after_name, before_attribute, attribute_name, after_attribute_name,
        before_value, quoted_value, unquoted_value, after_value, slash, done,
    };

    // Makes at least n bytes available after the read position unless the
    // input ends first; answers whether they are there.
    bool ensure(std::size_t n) { return available() >= n || refill(n); }
    bool refill(std::size_t n);
    std::size_t available() const { return end_ - pos_; }
    const char* here() const { return buffer_.get() + pos_; }

    enum class ScanEnd : std::uint8_t { closed, full, input_end };

    bool emit_text(HtmlTokenPtr& out);
    // Appends the bytes up to the next stop byte to piece_ while it stays
    // within limit: true at a stop byte, false when the piece is full or the
    // input has ended; with until_pause also when the piece holds bytes and
    // the source has nothing more ready.
    bool take_until(char stop, std::size_t limit, bool until_pause = false);
    // The buffer is empty and the source would make the next read wait.
    bool paused();
    bool chunk(std::size_t limit, HtmlTokenPtr& out);
    // At a "<": whether a tag, comment or declaration starts here.
    bool starts_markup();
    bool lex_text(HtmlTokenPtr& out);
    bool lex_markup(HtmlTokenPtr& out);
    bool lex_declaration(HtmlTokenPtr& out);
    bool lex_comment(HtmlTokenPtr& out);
    // Scans comment text into piece_ up to the comment's end (closing then
    // holds the bytes that ended it), a full piece, or the end of the input.
    ScanEnd scan_comment(std::string& closing);
    bool lex_raw_text(HtmlTokenPtr& out);
    bool lex_tag(HtmlTokenPtr& out);
    // Reads a tag that lies whole in [begin, end) into tag_ in one pass; false,
    // with the tag's bytes not yet taken, when it runs past end.
    bool scan_whole_tag(const char* begin, const char* end);
    // Hands on the tag read into tag_; cut when the input ended inside it.
    bool finish_tag(bool cut, HtmlTokenPtr& out);
    bool continue_long_tag(HtmlTokenPtr& out);
    // Runs the tag scanner from p up to end; true when the tag ended.
    bool scan_tag(const char*& p, const char* end);
    // Copies the scanned bytes before p into the tag (or, for an overlong tag,
    // into the text piece) and consumes them.
    void flush_tag_bytes(const char* p);
    void end_name(const char* p);
    void end_space_after_name(const char* p);
    void finish_attribute(const char* p, std::size_t space_end);
    void finish_cut_tag();
    std::size_t offset_of(const char* p) const { return tag_base_ + static_cast<std::size_t>(p - tag_chunk_); }

    Stream& source_;
    // The read buffer. Lookahead never needs more than a few bytes of it; its
    // size lets most tags and texts be read from it in one piece.
    static constexpr std::size_t buffer_size = std::size_t(64) << 10;
    std::unique_ptr<char[]> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool more_input_ = true;
    Mode mode_ = Mode::normal;

    std::string piece_;
    std::deque<HtmlTokenPtr> ready_;
    // The text just handed on ended where markup starts.
    bool markup_next_ = false;

    // Raw text: the element's lower-case name, and whether a piece of it was
    // handed on yet.
    std::string raw_name_;
    bool raw_started_ = false;

    // The tag being read. Offsets count from its "<".
    std::unique_ptr<HtmlTag> tag_;
    TagState tag_state_ = TagState::done;
    char tag_quote_ = 0;
    bool tag_end_ = false;
    bool tag_self_closing_ = false;
    bool tag_attributes_full_ = false;
    // Whether the tag's name has an upper-case letter, when its reader told (else -1).
    int tag_name_upper_ = -1;
    std::size_t tag_base_ = 0;           // offset of tag_chunk_
    const char* tag_chunk_ = nullptr;    // first scanned byte not yet copied
    std::size_t name_start_ = 0;
    std::size_t space_start_ = 0;
    HtmlTag::Record attribute_;
    std::vector<HtmlTag::Record> pending_;
};

}  // namespace kelp
