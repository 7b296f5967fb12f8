// The tokens of an HTML page as the filters see it: text, tags and comments.
// Every token writes itself back as text; a token that no filter changed writes
// back exactly the bytes the page had.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace kelp {

class Stream;

class HtmlToken {
public:
    // Values of kind().
    static constexpr int text_kind = 0;
    static constexpr int tag_kind = 1;
    static constexpr int comment_kind = 2;

    virtual ~HtmlToken() = default;

    // 0 text, 1 tag, 2 comment.
    int kind() const { return kind_; }
    bool is_text() const { return kind_ == text_kind; }
    bool is_tag() const { return kind_ == tag_kind; }
    bool is_comment() const { return kind_ == comment_kind; }

    // The text form: what is written to the browser for this token.
    virtual std::string to_string() const = 0;

    // Writes the text form with one write; true when the stream took every byte.
    bool write_to(Stream& stream) const;
    // The text form when the token holds it in one piece, without a copy; false when it
    // has to be built (to_string).
    bool held_text(std::string_view& out) const { return stored_text(out); }
    // The length of the text form, without building it when the token holds it.
    inline std::size_t text_size() const;

protected:
    explicit HtmlToken(int kind) : kind_(kind) {}
    HtmlToken(const HtmlToken&) = default;
    HtmlToken& operator=(const HtmlToken&) = default;

    // The text form when the token holds it in one piece (so that writing needs
    // no copy); false when it has to be built.
    virtual bool stored_text(std::string_view& out) const;

private:
    std::size_t built_text_size() const;

    int kind_;
};

using HtmlTokenPtr = std::unique_ptr<HtmlToken>;

class HtmlText;

// Done with a token: one of the kinds that the lexer makes (a plain HtmlText or HtmlTag) is
// kept emptied by this thread, with the room its bytes had, for the lexer to fill again,
// so that a page costs few allocations for its tokens; any other is deleted.
void recycle_token(HtmlTokenPtr token);
// An empty text token: a kept one when this thread has one.
std::unique_ptr<HtmlText> reused_text();

// Page text, the content of script, style, textarea and title elements,
// declarations and processing instructions, and text that only looked like a tag.
class HtmlText : public HtmlToken {
public:
    explicit HtmlText(std::string text = std::string()) : HtmlToken(text_kind), text_(std::move(text)) {}
    HtmlText(const char* data, std::size_t size) : HtmlToken(text_kind), text_(data, size) {}

    const std::string& text() const { return text_; }
    void set_text(std::string text) { text_ = std::move(text); }
    // The text becomes the given bytes, in the room the token has.
    void assign_text(const char* data, std::size_t size) {
        // Cleared first, so that the bytes are appended without the checks of a replacement.
        text_.clear();
        text_.append(data, size);
    }
    // Exchanges the text with the bytes of out (no copy).
    void swap_text(std::string& out) { text_.swap(out); }

    std::string to_string() const override { return text_; }

protected:
    bool stored_text(std::string_view& out) const override;

private:
    friend void recycle_token(HtmlTokenPtr token);

    std::string text_;
};

std::size_t HtmlToken::text_size() const {
    if (kind_ == text_kind) return static_cast<const HtmlText*>(this)->text().size();
    return built_text_size();
}

// The text between "<!--" and its end. A comment read from a page keeps the
// bytes that closed it ("-->", "--!>", the ">" of "<!-->", or nothing when the
// page ended inside it); a comment whose text is set anew closes with "-->".
class HtmlComment : public HtmlToken {
public:
    explicit HtmlComment(std::string text = std::string())
        : HtmlToken(comment_kind), text_(std::move(text)), closing_("-->") {}
    HtmlComment(std::string text, std::string closing)
        : HtmlToken(comment_kind), text_(std::move(text)), closing_(std::move(closing)) {}

    const std::string& text() const { return text_; }
    const std::string& closing() const { return closing_; }
    void set_text(std::string text);

    // "<!--" + text + closing.
    std::string to_string() const override;

private:
    std::string text_;
    std::string closing_;
};

}  // namespace kelp
