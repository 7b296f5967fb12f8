/*
 * Finds templates matching a host without trying them all. Each template is stored in exactly one
 * chain: by the last six bytes of its host pattern, else by the first six, else in chain 0. A
 * lookup hashes the host's own ends the same way and walks those chains and chain 0, so add and
 * matches must keep using the same chain functions. The entries stay in the order added, which the
 * text and settings output follow.
 */
#include "filtering/scope/url_template_index.h"

#include "foundation/log/log.h"
#include "foundation/text/strings.h"

namespace kelp {

namespace {

constexpr std::size_t kHashedBytes = 6;

// h = 3h + byte over six bytes that hold no '*' or '?'; false when one does.
bool hash_six(std::string_view bytes, unsigned& h) {
    h = 0;
    for (const char c : bytes) {
        if (c == '*' || c == '?') return false;
        // "le.com" gives 108, 425, 1321, 4062, 12297 and finally 37000. Six bytes reach at most
        // 92820, so the sum cannot overflow 32 bits.
        h = 3 * h + static_cast<unsigned char>(c);
    }
    return true;
}

}  // namespace

UrlTemplateIndex::UrlTemplateIndex() { heads_.fill(end_of_chain); }

int UrlTemplateIndex::suffix_chain(std::string_view host) {
    unsigned h = 0;
    if (host.size() < kHashedBytes || !hash_six(host.substr(host.size() - kHashedBytes), h)) return -1;
    return static_cast<int>(32 + h % 32);
}

int UrlTemplateIndex::prefix_chain(std::string_view host) {
    unsigned h = 0;
    if (host.size() < kHashedBytes || !hash_six(host.substr(0, kHashedBytes), h)) return -1;
    const int chain = static_cast<int>(h % 32);
    // Chain 0 is reserved for patterns that cannot be hashed, so a remainder of 0 shares chain 1.
    return chain == 0 ? 1 : chain;
}

bool UrlTemplateIndex::add(std::string_view text) {
    if (text.empty()) return false;
    // The capacity keeps the highest index at 65519, below the 0xFFFF that marks the end of a
    // chain.
    if (entries_.size() >= capacity) {
        if (refused_++ == 0) {
            log_proxy().log(kLogWarning, "URL template list is full (" + std::to_string(capacity) +
                                             " templates): \"" + std::string(text) +
                                             "\" and every later template are ignored");
        }
        return false;
    }
    UrlTemplate pattern(text);
    int chain = suffix_chain(pattern.host_pattern());
    // "ads.example.*" has a '*' among its last six bytes, so it is filed by "ads.ex": 35613 % 32
    // puts it in chain 29. A host pattern under six bytes, including the empty one, goes to chain
    // 0.
    if (chain < 0) chain = prefix_chain(pattern.host_pattern());
    if (chain < 0) chain = 0;
    // Refers into the fixed heads_ array, so it stays valid when entries_ grows. The new entry
    // links to the old head before the head is replaced.
    auto& head = heads_[static_cast<std::size_t>(chain)];
    entries_.push_back({std::move(pattern), head});
    head = static_cast<std::uint16_t>(entries_.size() - 1);
    return true;
}

bool UrlTemplateIndex::chain_matches(int chain, std::string_view host, std::string_view lower_path) const {
    for (std::uint16_t i = heads_[static_cast<std::size_t>(chain)]; i != end_of_chain; i = entries_[i].next) {
        if (entries_[i].pattern.matches(host, lower_path)) return true;
    }
    return false;
}

bool UrlTemplateIndex::matches(const Url& url) const {
    if (entries_.empty()) return false;
    return matches(url.host(), to_lower(url.path()));
}

bool UrlTemplateIndex::matches(std::string_view host, std::string_view lower_path) const {
    if (const int chain = suffix_chain(host); chain >= 0 && chain_matches(chain, host, lower_path)) return true;
    if (const int chain = prefix_chain(host); chain >= 0 && chain_matches(chain, host, lower_path)) return true;
    // Needed for every host, since the templates here had no six literal bytes at either end to be
    // filed by.
    return chain_matches(0, host, lower_path);
}

std::string UrlTemplateIndex::to_text(std::string_view separator) const {
    std::string text;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (i > 0) text += separator;
        text += entries_[i].pattern.to_text();
    }
    if (!entries_.empty() && separator == "\r\n") text += separator;
    return text;
}

bool UrlTemplateIndex::write(Stream& stream, std::string_view key) const {
    bool ok = true;
    const std::string prefix = std::string(key) + " = ";
    // The write stands left of &&, so later templates are still written after one fails.
    for (const auto& entry : entries_) ok = stream.write_line(prefix + entry.pattern.to_text()) && ok;
    return ok;
}

void UrlTemplateIndex::clear() {
    heads_.fill(end_of_chain);
    entries_.clear();
    // Starting from zero again lets the next refusal log its warning.
    refused_ = 0;
}

}  // namespace kelp
