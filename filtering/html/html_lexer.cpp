/*
 * Splits a body read from a Stream into text, comment and tag tokens, one for each successful
 * next_token call. The constructor looks at the first bytes and picks a mode; from then on mode_
 * decides which scanner goes on, so a comment, declaration, raw text or over-long tag can span
 * several tokens. The scanners share one buffer, read at pos_ and refilled from the source, and
 * gather text in piece_. Tags are first tried whole inside the buffer and otherwise read by a
 * state machine that can stop at any byte. Refilling may move the buffered bytes, so pointers into
 * the buffer must be taken again after it.
 */
#include "filtering/html/html_lexer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "foundation/streams/stream.h"
#include "foundation/text/strings.h"

namespace kelp {

namespace {

// Byte classes of the tag grammar, which follows the way browsers split tags.
enum : std::uint8_t {
    space_class = 1,  // tab, LF, FF, CR, blank
    name_stop = 2,    // ends a tag name: white space, '/', '>'
    attribute_stop = 4,  // ends an attribute name: the same and '='
    value_stop = 8,   // ends an unquoted value: white space, '>'
    upper_class = 16,  // an ASCII upper-case letter
};

// Bytes given no class here, such as digits and lower-case letters, stay 0 and so stop no scan.
constexpr std::array<std::uint8_t, 256> make_classes() {
    std::array<std::uint8_t, 256> classes{};
    for (unsigned char c : {'\t', '\n', '\f', '\r', ' '})
        classes[c] = space_class | name_stop | attribute_stop | value_stop;
    // A slash is no value_stop: in "<a href=/x/>" the unquoted value is "/x/" and the tag does not
    // count as self-closing.
    classes['/'] = name_stop | attribute_stop;
    classes['>'] = name_stop | attribute_stop | value_stop;
    classes['='] = attribute_stop;
    for (unsigned char c = 'A'; c <= 'Z'; ++c) classes[c] = upper_class;
    return classes;
}

constexpr std::array<std::uint8_t, 256> classes = make_classes();

// The cast matters where char is signed: byte 0xE9 would otherwise be a negative index.
inline std::uint8_t class_of(char c) { return classes[static_cast<unsigned char>(c)]; }
inline bool is_tag_space(char c) { return (class_of(c) & space_class) != 0; }
// What may follow "<" or "</" for it to count as a tag. With "a < b" or "<3" the test fails and
// the "<" stays text.
inline bool is_name_start(char c) { return is_alpha(c) || c == '_'; }

inline const char* find_byte(const char* p, char c, std::size_t n) {
    return static_cast<const char*>(std::memchr(p, c, n));
}

}  // namespace

// Compares exactly, so the name must already be in lower case. The contents of these elements are
// read by lex_raw_text, where "<" opens no tag.
bool is_raw_text_element(std::string_view lower_name) {
    return lower_name == "script" || lower_name == "style" || lower_name == "textarea" || lower_name == "title";
}

// Reads from the source already, so construction can wait for the first byte. The bytes looked at
// are not consumed: pos_ stays put and the first token starts with them.
HtmlLexer::HtmlLexer(Stream& source) : source_(source), buffer_(std::make_unique<char[]>(buffer_size)) {
    // The first KiB decides what the body is. A page that merely has a stray
    // control byte, or a line of text before its first tag, is still HTML.
    while (available() < first_read && !(available() > 0 && !source_.readable_now())) {
        // Asking for one byte more than is there makes refill stop after a single successful read.
        // The loop thus waits for the first byte only, then takes what is ready: if 200 bytes come
        // and the source goes quiet, those 200 decide.
        if (!refill(available() + 1)) break;
    }
    const std::size_t n = std::min(available(), first_read);
    if (n == 0) return;
    const char* bytes = here();
    std::size_t control = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(bytes[i]) < 9) ++control;
    // Non-text means that at least one byte in 32 lies below tab. For 100 bytes, 4 are enough (128
    // >= 100) and 3 are not (96); for a full 1024 it takes 32.
    if (control != 0 && control * 32 >= n) {
        mode_ = Mode::non_text;
        return;
    }
    if (find_byte(bytes, '<', n) != nullptr) return;
    // No tag at all: text after its first character (past a UTF-8 signature)
    // means the body is not HTML.
    std::size_t start = 0;
    if (n >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) start = 3;
    // "ok" becomes plain because of its "k", while "1" followed by a line feed, or nothing but
    // white space, leaves the mode alone.
    for (std::size_t i = start + 1; i < n; ++i) {
        if (!is_tag_space(bytes[i])) {
            mode_ = Mode::plain;
            return;
        }
    }
}

HtmlLexer::~HtmlLexer() = default;

// Makes at least n unread bytes available, or returns false once the input has ended; bytes short
// of n then stay readable. n must not exceed buffer_size, as the unread bytes have to fit in the
// buffer together. Pointers from here() are stale after a call, since the unread bytes may move to
// the front.
bool HtmlLexer::refill(std::size_t n) {
    while (available() < n) {
        if (!more_input_) return false;
        if (pos_ > 0) {
            std::memmove(buffer_.get(), buffer_.get() + pos_, available());
            end_ -= pos_;
            pos_ = 0;
        }
        const std::size_t got = source_.read(buffer_.get() + end_, buffer_size - end_);
        if (got == 0) {
            // Remembered, so the source is not read again after it has reported its end.
            more_input_ = false;
            return false;
        }
        // The cap keeps end_ inside the buffer whatever count the read reports.
        end_ += std::min(got, buffer_size - end_);
    }
    return true;
}

// True when going on would mean waiting: nothing is buffered, the input has not ended and the
// source has nothing ready. Text scanners use it to hand out what they have rather than hold it
// back.
bool HtmlLexer::paused() { return available() == 0 && more_input_ && !source_.readable_now(); }

bool HtmlLexer::emit_text(HtmlTokenPtr& out) {
    // The piece goes into the token as it is; the piece goes on in the token's old room.
    std::unique_ptr<HtmlText> text = reused_text();
    text->swap_text(piece_);
    // scan_comment appends to piece_ without clearing it, so a comment continued in the next call
    // relies on piece_ being empty here.
    piece_.clear();
    out = std::move(text);
    return true;
}

// Gives the next token in out and returns true, or returns false with out empty when the input is
// used up. Tokens waiting in ready_ go first, because their bytes come before whatever the current
// mode would read.
bool HtmlLexer::next_token(HtmlTokenPtr& out) {
    out.reset();
    if (!ready_.empty()) {
        out = std::move(ready_.front());
        ready_.pop_front();
        return true;
    }
    switch (mode_) {
        case Mode::non_text:
            return chunk(non_text_chunk, out);
        case Mode::plain:
            return chunk(max_piece, out);
        case Mode::raw_text:
            return lex_raw_text(out);
        case Mode::declaration:
            return lex_declaration(out);
        case Mode::comment: {
            std::string closing;
            // Later parts of a comment too long for one token. A full piece keeps the mode, so the
            // next call goes on; the closing bytes are added to the last piece, which scan_comment
            // leaves room for.
            const ScanEnd end = scan_comment(closing);
            if (end == ScanEnd::closed) piece_ += closing;
            if (end != ScanEnd::full) mode_ = Mode::normal;
            if (piece_.empty()) return false;
            return emit_text(out);
        }
        case Mode::long_tag:
            return continue_long_tag(out);
        case Mode::normal:
            break;
    }
    // lex_text has already checked that markup starts at pos_, so the test is not made twice.
    if (markup_next_) {
        markup_next_ = false;
        return lex_markup(out);
    }
    if (!ensure(1)) return false;
    if (*here() == '<' && starts_markup()) return lex_markup(out);
    return lex_text(out);
}

// Passes bytes on as text without looking for markup, at most limit in a token. It waits only
// while it has nothing to give: once the piece holds a byte, a quiet source ends it early.
bool HtmlLexer::chunk(std::size_t limit, HtmlTokenPtr& out) {
    piece_.clear();
    while (piece_.size() < limit && !(!piece_.empty() && paused()) && ensure(1)) {
        const std::size_t take = std::min(available(), limit - piece_.size());
        piece_.append(here(), take);
        pos_ += take;
    }
    if (piece_.empty()) return false;
    return emit_text(out);
}

// Tells whether the "<" at here() opens markup, without consuming anything. It may refill, so
// callers must fetch here() again. At the end of the input a lone "<" or "</" is text, as the
// bytes that would decide are not there.
bool HtmlLexer::starts_markup() {
    if (!ensure(2)) return false;
    const char c = here()[1];
    if (c == '!' || c == '?' || is_name_start(c)) return true;
    return c == '/' && ensure(3) && is_name_start(here()[2]);
}

// Moves bytes into piece_ up to, but not including, the next stop byte; on true, that byte is at
// here(). False means the limit was reached, the input ended or, with until_pause, the source went
// quiet. Callers tell the first two apart by the size of piece_.
bool HtmlLexer::take_until(char stop, std::size_t limit, bool until_pause) {
    while (piece_.size() < limit) {
        if (until_pause && !piece_.empty() && paused()) return false;
        if (!ensure(1)) break;
        const char* p = here();
        // Searching only the room that is left means that on true piece_ is still below limit, so
        // the caller can add the stop byte without passing it.
        const std::size_t n = std::min(available(), limit - piece_.size());
        const char* found = find_byte(p, stop, n);
        const std::size_t take = found == nullptr ? n : static_cast<std::size_t>(found - p);
        piece_.append(p, take);
        pos_ += take;
        if (found != nullptr) return true;
    }
    return false;
}

bool HtmlLexer::lex_text(HtmlTokenPtr& out) {
    // Most texts end within the buffer, at markup whose start the buffer
    // shows: they are taken from it in one piece.
    {
        const char* p = here();
        const char* end = buffer_.get() + end_;
        const char* q = p + (*p == '<' ? 1 : 0);  // a "<" that starts nothing
        for (;;) {
            const char* lt = find_byte(q, '<', static_cast<std::size_t>(end - q));
            // Three bytes are needed to judge "</x". With fewer, the slower path below decides,
            // since it can refill; this one must not, as it holds pointers into the buffer.
            if (lt == nullptr || end - lt < 3) break;
            const char c = lt[1];
            if (c == '!' || c == '?' || is_name_start(c) || (c == '/' && is_name_start(lt[2]))) {
                const std::size_t n = static_cast<std::size_t>(lt - p);
                std::unique_ptr<HtmlText> text = reused_text();
                text->assign_text(p, n);
                out = std::move(text);
                pos_ += n;
                markup_next_ = true;
                return true;
            }
            // This "<" starts nothing, so it stays in the text and the search goes on: "1 < 2 <b>"
            // gives the single text "1 < 2 ".
            q = lt + 1;
        }
    }
    piece_.clear();
    if (*here() == '<') {  // a "<" that starts nothing
        piece_ += '<';
        ++pos_;
    }
    // Reached when the buffer does not show where the text ends. The piece grows across refills
    // until markup starts, max_piece is reached, the source goes quiet or the input ends.
    while (take_until('<', max_piece, true)) {
        if (starts_markup()) {
            markup_next_ = true;
            break;
        }
        piece_ += '<';
        ++pos_;
    }
    return emit_text(out);
}

// Needs pos_ at a "<" that starts_markup or lex_text has accepted, so at least two bytes are
// buffered. The second is copied first, because ensure may move the buffer.
bool HtmlLexer::lex_markup(HtmlTokenPtr& out) {
    const char c = here()[1];
    if (c == '!' && ensure(4) && here()[2] == '-' && here()[3] == '-') return lex_comment(out);
    if (c == '!' || c == '?') {
        // Set before scanning, so that a declaration longer than one piece is taken up again by
        // the next next_token call.
        mode_ = Mode::declaration;
        return lex_declaration(out);
    }
    return lex_tag(out);
}

// Declarations come out as text tokens. Quotes get no special treatment: the first ">" ends one.
bool HtmlLexer::lex_declaration(HtmlTokenPtr& out) {
    // Up to and including the next ">", or to the end of the input.
    piece_.clear();
    if (take_until('>', max_piece)) {
        piece_ += '>';
        ++pos_;
        mode_ = Mode::normal;
        return emit_text(out);
    }
    // A piece of exactly max_piece keeps the mode, even if the input ends there too; the next call
    // then finds nothing, resets the mode and returns false.
    if (piece_.size() < max_piece) mode_ = Mode::normal;  // the input ended
    if (piece_.empty()) return false;
    return emit_text(out);
}

// Adds comment text to piece_ up to the closing bytes, which are consumed and returned in closing
// but not added. On full or input_end closing is left as it was, and the caller decides what
// becomes of the piece.
HtmlLexer::ScanEnd HtmlLexer::scan_comment(std::string& closing) {
    // Room for "<!--" or the closing bytes within one piece.
    const std::size_t limit = max_piece - 4;
    for (;;) {
        if (!take_until('-', limit)) return piece_.size() >= limit ? ScanEnd::full : ScanEnd::input_end;
        // Each "-" is tried as the start of a closing. In "a--->" the first one fails, as its
        // third byte is "-", and joins the text; the next one matches, giving the text "a-".
        if (ensure(3) && here()[1] == '-' && here()[2] == '>') {
            pos_ += 3;
            closing = "-->";
            return ScanEnd::closed;
        }
        if (ensure(4) && std::memcmp(here(), "--!>", 4) == 0) {
            pos_ += 4;
            closing = "--!>";
            return ScanEnd::closed;
        }
        piece_ += '-';
        ++pos_;
    }
}

// Called with all four opening bytes buffered, as checked in lex_markup. A comment that fits one
// piece becomes an HtmlComment, even if the input ends before its closing, which is then empty.
bool HtmlLexer::lex_comment(HtmlTokenPtr& out) {
    pos_ += 4;  // "<!--"
    piece_.clear();
    // Browsers end "<!-->" and "<!--->" right there.
    if (ensure(1) && here()[0] == '>') {
        pos_ += 1;
        out = std::make_unique<HtmlComment>(std::string(), ">");
        return true;
    }
    if (ensure(2) && here()[0] == '-' && here()[1] == '>') {
        pos_ += 2;
        out = std::make_unique<HtmlComment>(std::string(), "->");
        return true;
    }
    std::string closing;
    const ScanEnd end = scan_comment(closing);
    if (end != ScanEnd::full) {
        out = std::make_unique<HtmlComment>(std::move(piece_), std::move(closing));
        piece_.clear();
        return true;
    }
    // Too long for one token: the comment goes on as text.
    piece_.insert(0, "<!--");
    mode_ = Mode::comment;
    return emit_text(out);
}

// Gives the text of the element whose start tag finish_tag has just seen, in pieces of at most
// max_piece. The end tag is left unread, for normal mode to lex as a tag.
bool HtmlLexer::lex_raw_text(HtmlTokenPtr& out) {
    // The element ends where a browser ends it: "</" + its name, in any case,
    // followed by white space, '/' or '>'; quotes inside do not matter.
    piece_.clear();
    const std::size_t name_length = raw_name_.size();
    // "</", the name and the byte after it: 9 for "script". That last byte keeps "</scripts>" from
    // ending the element. If the input ends before it, the bytes stay text.
    const std::size_t need = 3 + name_length;
    for (;;) {
        if (!take_until('<', max_piece)) {
            if (piece_.size() < max_piece) mode_ = Mode::normal;  // the input ended
            break;
        }
        if (ensure(need) && here()[1] == '/' &&
            equal_ignore_case_n(std::string_view(here() + 2, name_length), raw_name_, name_length) &&
            (class_of(here()[2 + name_length]) & name_stop) != 0) {
            mode_ = Mode::normal;
            break;
        }
        piece_ += '<';
        ++pos_;
    }
    // An empty element still gives one (empty) text token.
    if (piece_.empty() && raw_started_) return next_token(out);
    raw_started_ = true;
    return emit_text(out);
}

// Takes over the scanned bytes from tag_chunk_ up to p, into the tag or, when there is no tag
// because it grew too long, into piece_. It must run before a refill, which may move or overwrite
// those bytes.
void HtmlLexer::flush_tag_bytes(const char* p) {
    const std::size_t n = static_cast<std::size_t>(p - tag_chunk_);
    if (tag_) {
        tag_->bytes_.append(tag_chunk_, n);
        // Attributes wait here until their bytes are in the tag.
        if (!pending_.empty()) {
            auto& attributes = tag_->attributes_;
            const std::size_t wanted = attributes.size() + pending_.size();
            // At least doubling avoids a new allocation at each flush: with capacity 4 and 5
            // wanted, room is made for 8.
            if (attributes.capacity() < wanted) attributes.reserve(std::max(wanted, 2 * attributes.capacity()));
            for (const auto& record : pending_) {
                if (attributes.size() >= max_attributes) {
                    // From here on finish_attribute records nothing more, though the tag's bytes
                    // are still kept.
                    tag_attributes_full_ = true;
                    break;
                }
                tag_->add_read_attribute(record);
            }
            pending_.clear();
        }
    } else {
        piece_.append(tag_chunk_, n);
    }
    // tag_base_ is the offset of tag_chunk_ from the tag's "<". Advancing both together keeps
    // spans right when a tag arrives over several reads.
    tag_base_ += n;
    tag_chunk_ = p;
    pos_ = static_cast<std::size_t>(p - buffer_.get());
}

// Without a tag, as in the rest of an over-long one, there is nothing to record the name in.
void HtmlLexer::end_name(const char* p) {
    if (!tag_) return;
    const std::size_t end = offset_of(p);
    // Its lower-case form is made once the tag's bytes are all in.
    tag_->name_ = HtmlTag::Span{static_cast<std::uint32_t>(name_start_), static_cast<std::uint32_t>(end - name_start_)};
}

void HtmlLexer::end_space_after_name(const char* p) {
    if (tag_)
        tag_->space_after_name_ = HtmlTag::Span{static_cast<std::uint32_t>(space_start_),
                                                static_cast<std::uint32_t>(offset_of(p) - space_start_)};
}

// Completes attribute_ with the white space that follows it, from space_start_ to space_end, and
// queues it. The record waits in pending_ because its spans point at bytes that flush_tag_bytes
// has yet to append.
void HtmlLexer::finish_attribute(const char*, std::size_t space_end) {
    if (!tag_ || tag_attributes_full_) return;
    attribute_.space.offset = static_cast<std::uint32_t>(space_start_);
    attribute_.space.length = static_cast<std::uint32_t>(space_end - space_start_);
    pending_.push_back(attribute_);
}

// Runs the tag grammar over the bytes from p to end and moves p past what it used. True means the
// closing ">" was consumed; false means p reached end and the next call goes on from tag_state_.
// What must outlast a call is therefore kept in members, not in locals.
bool HtmlLexer::scan_tag(const char*& p, const char* end) {
    while (p < end) {
        switch (tag_state_) {
            case TagState::name: {
                while (p < end && (class_of(*p) & name_stop) == 0) ++p;
                if (p == end) return false;
                end_name(p);
                const char c = *p++;
                if (is_tag_space(c)) {
                    space_start_ = offset_of(p - 1);
                    tag_state_ = TagState::after_name;
                } else if (c == '/') {
                    tag_state_ = TagState::slash;
                } else {
                    tag_state_ = TagState::done;
                    return true;
                }
                break;
            }
            case TagState::after_name:
                while (p < end && is_tag_space(*p)) ++p;
                if (p == end) return false;
                end_space_after_name(p);
                tag_state_ = TagState::before_attribute;
                break;
            case TagState::before_attribute: {
                while (p < end && is_tag_space(*p)) ++p;
                if (p == end) return false;
                const char c = *p;
                if (c == '>') {
                    ++p;
                    tag_state_ = TagState::done;
                    return true;
                }
                if (c == '/') {
                    // A slash not followed by ">" is passed over, as browsers do.
                    ++p;
                    tag_state_ = TagState::slash;
                    break;
                }
                // Anything else starts a name, even "=".
                attribute_ = HtmlTag::Record{};
                attribute_.name.offset = static_cast<std::uint32_t>(offset_of(p));
                // The first byte is taken without a test, so "=" can start a name: "<a ==b>" has
                // the attribute "=" with the value "b".
                ++p;
                tag_state_ = TagState::attribute_name;
                break;
            }
            case TagState::attribute_name: {
                while (p < end && (class_of(*p) & attribute_stop) == 0) ++p;
                if (p == end) return false;
                attribute_.name.length = static_cast<std::uint32_t>(offset_of(p) - attribute_.name.offset);
                const char c = *p;
                if (is_tag_space(c)) {
                    space_start_ = offset_of(p);
                    ++p;
                    tag_state_ = TagState::after_attribute_name;
                } else if (c == '=') {
                    ++p;
                    tag_state_ = TagState::before_value;
                } else {
                    // The "/" or ">" is not consumed here; before_attribute looks at it again and
                    // decides what it means.
                    attribute_.has_value = false;
                    space_start_ = offset_of(p);
                    finish_attribute(p, space_start_);
                    tag_state_ = TagState::before_attribute;
                }
                break;
            }
            case TagState::after_attribute_name:
                while (p < end && is_tag_space(*p)) ++p;
                if (p == end) return false;
                if (*p == '=') {  // white space around "=" is not kept
                    ++p;
                    tag_state_ = TagState::before_value;
                    break;
                }
                // The byte at p already belongs to the next attribute or to the end of the tag, so
                // the white space passed over goes to the bare name before it.
                attribute_.has_value = false;
                finish_attribute(p, offset_of(p));
                tag_state_ = TagState::before_attribute;
                break;
            case TagState::before_value: {
                while (p < end && is_tag_space(*p)) ++p;
                if (p == end) return false;
                const char c = *p;
                if (c == '"' || c == '\'') {
                    tag_quote_ = c;
                    attribute_.quote = c;
                    ++p;
                    attribute_.value.offset = static_cast<std::uint32_t>(offset_of(p));
                    tag_state_ = TagState::quoted_value;
                } else if (c == '>') {
                    // For "b=>" the attribute has a value, but an empty one, unlike a bare "b",
                    // whose has_value is false.
                    attribute_.value.offset = static_cast<std::uint32_t>(offset_of(p));
                    space_start_ = offset_of(p);
                    finish_attribute(p, space_start_);
                    ++p;
                    tag_state_ = TagState::done;
                    return true;
                } else {
                    attribute_.value.offset = static_cast<std::uint32_t>(offset_of(p));
                    ++p;
                    tag_state_ = TagState::unquoted_value;
                }
                break;
            }
            // Only the same quote ends the value, so a ">" or the other quote inside is part of
            // it. tag_quote_ keeps the quote in case the closing one comes with a later read.
            case TagState::quoted_value: {
                const char* quote = find_byte(p, tag_quote_, static_cast<std::size_t>(end - p));
                if (quote == nullptr) {
                    p = end;
                    return false;
                }
                p = quote;
                attribute_.value.length = static_cast<std::uint32_t>(offset_of(p) - attribute_.value.offset);
                ++p;
                space_start_ = offset_of(p);
                tag_state_ = TagState::after_value;
                break;
            }
            case TagState::unquoted_value:
                while (p < end && (class_of(*p) & value_stop) == 0) ++p;
                if (p == end) return false;
                attribute_.value.length = static_cast<std::uint32_t>(offset_of(p) - attribute_.value.offset);
                space_start_ = offset_of(p);
                // The ">" ends value, attribute and tag at once. Any other byte that gets here is
                // white space, which is counted from space_start_.
                if (*p == '>') {
                    finish_attribute(p, space_start_);
                    ++p;
                    tag_state_ = TagState::done;
                    return true;
                }
                ++p;
                tag_state_ = TagState::after_value;
                break;
            // White space is optional here: a="1"b="2" gives two attributes, the first with an
            // empty space span.
            case TagState::after_value:
                while (p < end && is_tag_space(*p)) ++p;
                if (p == end) return false;
                finish_attribute(p, offset_of(p));
                tag_state_ = TagState::before_attribute;
                break;
            case TagState::slash:
                if (*p == '>') {
                    ++p;
                    tag_self_closing_ = true;
                    tag_state_ = TagState::done;
                    return true;
                }
                // The byte is left for before_attribute. In "<br/ >" the slash is followed by a
                // blank, so the tag ends without being marked self-closing.
                tag_state_ = TagState::before_attribute;
                break;
            case TagState::done:
                return true;
        }
    }
    return tag_state_ == TagState::done;
}

// Closes the name or attribute that tag_state_ says was open. The scanned bytes must have been
// flushed, so that tag_base_ equals the length read. An unclosed quoted value such as b="xy keeps
// "xy" as its value.
void HtmlLexer::finish_cut_tag() {
    // The input ended inside the tag: what was read of it stands.
    const char* p = tag_chunk_;
    const std::size_t here_offset = tag_base_;
    switch (tag_state_) {
        case TagState::name:
            end_name(p);
            break;
        case TagState::after_name:
            end_space_after_name(p);
            break;
        case TagState::attribute_name:
            attribute_.name.length = static_cast<std::uint32_t>(here_offset - attribute_.name.offset);
            attribute_.has_value = false;
            space_start_ = here_offset;
            finish_attribute(p, here_offset);
            break;
        case TagState::after_attribute_name:
            attribute_.has_value = false;
            finish_attribute(p, here_offset);
            break;
        case TagState::before_value:
            attribute_.value.offset = static_cast<std::uint32_t>(here_offset);
            space_start_ = here_offset;
            finish_attribute(p, here_offset);
            break;
        case TagState::quoted_value:
        case TagState::unquoted_value:
            attribute_.value.length = static_cast<std::uint32_t>(here_offset - attribute_.value.offset);
            space_start_ = here_offset;
            finish_attribute(p, here_offset);
            break;
        case TagState::after_value:
            finish_attribute(p, here_offset);
            break;
        case TagState::before_attribute:
        case TagState::slash:
        case TagState::done:
            break;
    }
}

// Returns false if the bytes run out before the tag ends. pos_ has not moved then, but some
// attributes may already be recorded, which the caller must clear. It never refills, so its
// pointers hold throughout. Any change to the grammar has to be made in scan_tag too, or a tag
// would read differently depending on where the buffer ends.
bool HtmlLexer::scan_whole_tag(const char* begin, const char* end) {
    // The same grammar as scan_tag, for the common case of a tag that the
    // buffer holds whole: no state to keep between reads, nothing copied until
    // the tag has ended.
    using Span = HtmlTag::Span;
    const auto offset = [begin](const char* q) { return static_cast<std::uint32_t>(q - begin); };
    const auto span = [&offset](const char* from, const char* to) { return Span{offset(from), offset(to) - offset(from)}; };
    const auto skip_space = [end](const char*& q) {
        while (q < end && is_tag_space(*q)) ++q;
        return q < end;
    };
    std::vector<HtmlTag::Record>& records = tag_->attributes_;
    const char* p = begin + name_start_;
    // Gathers the classes of all bytes in the name, which shows afterwards whether any was an
    // upper-case letter, with no second pass.
    std::uint8_t name_classes = 0;
    for (std::uint8_t c; p < end && ((c = class_of(*p)) & name_stop) == 0; ++p) name_classes |= c;
    if (p == end) return false;
    const Span name = span(begin + name_start_, p);
    Span space_after_name{};
    if (is_tag_space(*p)) {
        const char* space = p++;
        if (!skip_space(p)) return false;
        space_after_name = span(space, p);
    }
    bool self_closing = false;
    for (;;) {
        if (!skip_space(p)) return false;
        if (*p == '>') {
            ++p;
            break;
        }
        if (*p == '/') {  // passed over unless it closes the tag
            // With the slash as the last buffered byte it is still open whether ">" follows, so
            // the tag counts as not whole.
            if (++p == end) return false;
            if (*p == '>') {
                ++p;
                self_closing = true;
                break;
            }
            continue;
        }
        // Room for four at once saves the first small reallocations; a tag without attributes
        // allocates nothing here.
        if (records.empty()) records.reserve(4);
        HtmlTag::Record record;
        const char* name_begin = p++;  // anything starts a name, even "="
        while (p < end && (class_of(*p) & attribute_stop) == 0) ++p;
        if (p == end) return false;
        record.name = span(name_begin, p);
        const char* space = p;
        if (is_tag_space(*p)) {
            ++p;
            if (!skip_space(p)) return false;
        }
        // p is at the next name, "/" or ">", which the top of the loop handles. The span is empty
        // if no white space followed the name.
        if (*p != '=') {  // a bare name
            record.has_value = false;
            record.space = span(space, p);
            records.push_back(record);
            continue;
        }
        ++p;  // white space around "=" is not kept
        if (!skip_space(p)) return false;
        const char c = *p;
        if (c == '"' || c == '\'') {
            record.quote = c;
            ++p;
            const char* quote = find_byte(p, c, static_cast<std::size_t>(end - p));
            if (quote == nullptr) return false;
            record.value = span(p, quote);
            p = quote + 1;
        } else if (c == '>') {
            record.value = span(p, p);
            record.space = span(p, p);
            records.push_back(record);
            ++p;
            break;
        } else {
            const char* value = p++;
            while (p < end && (class_of(*p) & value_stop) == 0) ++p;
            if (p == end) return false;
            record.value = span(value, p);
            if (*p == '>') {
                record.space = span(p, p);
                records.push_back(record);
                ++p;
                break;
            }
        }
        // After a quoted value p is just past the quote, after an unquoted one at white space;
        // either way the span covers the white space up to the next attribute or the tag's end.
        space = p;
        if (!skip_space(p)) return false;
        record.space = span(space, p);
        records.push_back(record);
    }
    HtmlTag& tag = *tag_;
    tag.bytes_.clear();
    tag.bytes_.append(begin, static_cast<std::size_t>(p - begin));
    tag.name_ = name;
    tag.space_after_name_ = space_after_name;
    if (records.size() > 1) tag.keep_first_attributes(max_attributes);
    tag_self_closing_ = self_closing;
    tag_name_upper_ = (name_classes & upper_class) != 0 ? 1 : 0;
    // Only now is the tag consumed, so each earlier return leaves the input untouched for
    // scan_tag.
    pos_ = static_cast<std::size_t>(p - buffer_.get());
    return true;
}

// Shared end of both ways to read a tag. It needs the bytes and name span in place, since the name
// is set up first and then decides whether raw text follows. cut says that the input ended inside
// the tag; then no contents can follow and the mode stays.
bool HtmlLexer::finish_tag(bool cut, HtmlTokenPtr& out) {
    HtmlTag& tag = *tag_;
    tag.original_size_ = static_cast<std::uint32_t>(tag.bytes_.size());
    tag.original_ = true;
    tag.init_name(tag_end_, tag_name_upper_);
    if (tag_self_closing_ && tag.form_ == HtmlTag::start_form) tag.form_ = HtmlTag::self_closed_form;
    if (!cut && tag.form_ == HtmlTag::start_form && is_raw_text_element(tag.name())) {
        mode_ = Mode::raw_text;
        raw_name_ = tag.name();
        // Makes lex_raw_text give a token even for an element with nothing in it.
        raw_started_ = false;
    }
    out = std::move(tag_);
    return true;
}

// Tries the tag whole in the buffer first. If that fails it starts again from the "<" with
// scan_tag, appending bytes to the tag as they arrive, up to max_tag.
bool HtmlLexer::lex_tag(HtmlTokenPtr& out) {
    tag_end_ = here()[1] == '/';
    name_start_ = tag_end_ ? 2 : 1;
    tag_ = HtmlTag::reused();
    // Stays -1 when the tag is read piece by piece, as scan_tag does not note the case of the
    // name; scan_whole_tag sets 0 or 1.
    tag_name_upper_ = -1;
    if (scan_whole_tag(here(), buffer_.get() + end_)) return finish_tag(false, out);
    // A tag that goes on past the buffer is read as its bytes arrive.
    tag_->attributes_.clear();
    tag_state_ = TagState::name;
    tag_quote_ = 0;
    tag_self_closing_ = false;
    tag_attributes_full_ = false;
    pending_.clear();
    tag_base_ = 0;
    tag_chunk_ = here();
    const char* p = here() + name_start_;  // "<" and "/" are part of the tag
    bool cut = false;
    for (;;) {
        // Scanning stops at the limit.
        const std::size_t room = max_tag - tag_->bytes_.size();
        const char* end = buffer_.get() + end_;
        if (static_cast<std::size_t>(end - tag_chunk_) > room) end = tag_chunk_ + room;
        const bool done = scan_tag(p, end);
        flush_tag_bytes(p);
        if (done) break;
        // A tag that closes exactly at the limit has left the loop above. If the input ends
        // exactly there, ensure fails and the tag is kept as a cut one.
        if (tag_->bytes_.size() >= max_tag && ensure(1)) {
            // Too long to be a tag: what was read goes on as text, and so does
            // the rest of the tag.
            const std::string bytes = std::move(tag_->bytes_);
            // With tag_ empty, flush_tag_bytes sends the following bytes to piece_. tag_state_
            // stays as it is, so a ">" inside an open quote still does not end the tag.
            tag_.reset();
            for (std::size_t i = 0; i < bytes.size(); i += max_piece)
                ready_.push_back(std::make_unique<HtmlText>(bytes.substr(i, max_piece)));
            mode_ = Mode::long_tag;
            out = std::move(ready_.front());
            ready_.pop_front();
            return true;
        }
        if (!ensure(1)) {
            // The failed ensure may have moved the buffer, so the chunk is set anew, with no bytes
            // in it.
            tag_chunk_ = here();
            finish_cut_tag();
            // Adds no bytes; it moves the attribute that finish_cut_tag may have queued from
            // pending_ into the tag.
            flush_tag_bytes(tag_chunk_);
            cut = true;
            break;
        }
        p = here();
        tag_chunk_ = p;
    }
    return finish_tag(cut, out);
}

// Gives the rest of a tag that passed max_tag as text, at most max_piece bytes a token. scan_tag
// goes on from the state lex_tag left, only to find the closing ">", after which normal lexing
// resumes.
bool HtmlLexer::continue_long_tag(HtmlTokenPtr& out) {
    piece_.clear();
    while (piece_.size() < max_piece) {
        if (!ensure(1)) {
            mode_ = Mode::normal;
            break;
        }
        const char* p = here();
        tag_chunk_ = p;
        const bool done = scan_tag(p, p + std::min(available(), max_piece - piece_.size()));
        flush_tag_bytes(p);
        if (done) {
            mode_ = Mode::normal;
            break;
        }
    }
    // Nothing was left to read, so the mode is normal by now and next_token reports the end of the
    // input.
    if (piece_.empty()) return next_token(out);
    return emit_text(out);
}

}  // namespace kelp
