// What a filter does when it blocks: close the client's connection without an answer, or
// send the client elsewhere. Filter types read and write it as their "action" key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelp {

enum class BlockKind : std::uint8_t {
    disconnect = 0,
    redirect = 1,
};

class BlockAction {
public:
    // Disconnect, without URL.
    BlockAction() = default;
    BlockAction(BlockKind kind, std::string_view url) : kind_(kind), url_(url) {}

    void set(BlockKind kind, std::string_view url);

    // The trimmed text: without ':' it names the kind alone and the URL becomes empty; with
    // one, the trimmed part before the first ':' names the kind and the trimmed rest is the
    // URL (so "redirect:http://x/" keeps the URL's own colons). A word that names no kind
    // gives disconnect.
    void parse(std::string_view text);

    // Reads a filter setting: "action" is parsed, "redirect_to" sets the URL. False for any
    // other key, which is left to the filter.
    bool read_setting(std::string_view key, std::string_view value);

    // The lower-cased text beginning with "discon" is disconnect, with "redir" redirect;
    // anything else the fallback.
    static BlockKind kind_from_text(std::string_view text, BlockKind fallback);

    // "disconnect" or "redirect".
    std::string_view kind_text() const;
    // The kind text, then ':' and the URL when there is one: the form parse reads back.
    std::string to_text() const;

    BlockKind kind() const { return kind_; }
    bool is_redirect() const { return kind_ == BlockKind::redirect; }
    const std::string& url() const { return url_; }
    void set_url(std::string_view url) { url_ = url; }

    bool operator==(const BlockAction&) const = default;

private:
    BlockKind kind_ = BlockKind::disconnect;
    std::string url_;
};

// The block action part of a filter's settings form: a label for the field, the two radio
// buttons "Disconnect" and "Redirect to", and the text field "redirect_to" with the URL.
std::string block_action_form(std::string_view label, std::string_view field_name, const BlockAction& action);

}  // namespace kelp
