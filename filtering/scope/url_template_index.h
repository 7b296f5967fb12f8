// A list of URL templates held in 64 chains chosen from six bytes of the host,
// so that a URL is only compared with the templates that can match it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "filtering/scope/url_template.h"
#include "foundation/streams/stream.h"
#include "foundation/url/url.h"

namespace kelp {

class UrlTemplateIndex {
public:
    // Entries are linked by 16-bit indexes with the all-ones value kept free.
    static constexpr std::size_t capacity = 65520;
    static constexpr std::size_t chain_count = 64;

    UrlTemplateIndex();

    // Adds the template of the text at the head of its chain. An empty text adds
    // nothing; a template past the capacity is refused, and the first refusal of
    // an index logs a WARNING. True when the template was added.
    bool add(std::string_view text);

    // Some template of the index matches the url.
    bool matches(const Url& url) const;
    // The same for a host and a path that is already lower case.
    bool matches(std::string_view host, std::string_view lower_path) const;

    // The templates' texts in the order added, each followed by the separator;
    // the last one keeps it only when the separator is CR LF.
    std::string to_text(std::string_view separator) const;
    // One line "key = template" per template, in the order added.
    bool write(Stream& stream, std::string_view key) const;

    void clear();

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const UrlTemplate& at(std::size_t index) const { return entries_[index].pattern; }
    // Templates refused since the index was made or cleared because it was full.
    std::size_t refused() const { return refused_; }

    // The chain that holds templates whose host pattern (or hosts whose name)
    // ends, or else begins, in six literal bytes; -1 when neither is defined.
    static int suffix_chain(std::string_view host);
    static int prefix_chain(std::string_view host);

private:
    static constexpr std::uint16_t end_of_chain = 0xFFFF;

    struct Entry {
        UrlTemplate pattern;
        std::uint16_t next;
    };

    bool chain_matches(int chain, std::string_view host, std::string_view lower_path) const;

    std::array<std::uint16_t, chain_count> heads_;
    std::vector<Entry> entries_;
    std::size_t refused_ = 0;
};

}  // namespace kelp
