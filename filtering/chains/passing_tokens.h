// Which tokens an HTML stage hands on unchanged, without looking at what follows them and
// without a change of its own state, while it holds no token back: the chain passes such a
// token over the stage instead of calling it. Most stages look at a few tag names or at one
// kind of token only, and most tokens of a page are none of those.
//
// Tags are told apart by a hash of their lower-case name: a tag whose name shares the hash
// with a name the stage looks at goes through the stage, which then decides as always.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "filtering/html/html_tag.h"
#include "filtering/html/html_token.h"

namespace kelp {

class PassingTokens {
public:
    // A token's place in the set, for tokens that are looked up in several sets.
    static std::uint32_t key_of(const HtmlToken& token) {
        if (token.is_text()) return text_key;
        if (!token.is_tag()) return comment_key;
        return hash_key(static_cast<const HtmlTag&>(token).name_hash());
    }
    static std::uint32_t name_key(std::string_view name) { return hash_key(HtmlTag::hash_name(name)); }

    // Every token passes.
    PassingTokens() = default;

    // Texts, or comments, go through the stage.
    void look_at_texts() { set(text_key); }
    void look_at_comments() { set(comment_key); }
    // Tags of the lower-case name go through the stage.
    void look_at_tag(std::string_view name) { set(name_key(name)); }
    // Every tag goes through the stage.
    void look_at_tags() {
        for (std::uint32_t key = first_name_key; key < first_name_key + name_keys; ++key) set(key);
    }

    // What passes this set and the other; nothing passes.
    void look_at_all_of(const PassingTokens& other) {
        for (std::size_t i = 0; i < looked_at_.size(); ++i) looked_at_[i] |= other.looked_at_[i];
    }
    void look_at_everything() { looked_at_.fill(~std::uint64_t(0)); }

    bool passes(std::uint32_t key) const { return ((looked_at_[key >> 6] >> (key & 63)) & 1) == 0; }
    bool passes(const HtmlToken& token) const { return passes(key_of(token)); }

private:
    static constexpr std::uint32_t text_key = 0;
    static constexpr std::uint32_t comment_key = 1;
    static constexpr std::uint32_t first_name_key = 64;
    static constexpr std::uint32_t name_keys = 1024;

    static std::uint32_t hash_key(std::uint32_t name_hash) { return first_name_key + (name_hash & (name_keys - 1)); }
    void set(std::uint32_t key) { looked_at_[key >> 6] |= std::uint64_t(1) << (key & 63); }

    std::array<std::uint64_t, (first_name_key + name_keys) / 64> looked_at_{};
};

}  // namespace kelp
