// The process-wide scope of URLs exempted from filtering, read from the whitelist file at
// every server cycle, edited through the administration pages and saved back by the
// configuration watcher once it was changed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "filtering/scope/scope.h"
#include "foundation/platform/critical_section.h"
#include "foundation/url/url.h"

namespace kelp {

class Whitelist {
public:
    // Exempts nothing until the first load.
    Whitelist();
    Whitelist(const Whitelist&) = delete;
    Whitelist& operator=(const Whitelist&) = delete;

    // Reads "include" and "exclude" lines (a value "@name" is a category, anything else a
    // URL template); the checksum runs over every line that holds '=', key and value. A
    // missing file leaves nothing whitelisted and the checksum 0. Clears the modified flag.
    void load(const std::string& path);
    // Writes the include lines, then the exclude lines, categories first on each side,
    // through a fresh file renamed over the old one. The modified flag is cleared only
    // when the file was written; false otherwise, the old file left whole.
    bool save(const std::string& path);

    // Whether the URL (of a page of the given category; empty: the templates decide) is
    // exempted from filtering.
    bool matches(const Url& url, std::string_view category) const;

    std::uint32_t checksum() const;
    bool is_modified() const;

    // The editor texts: one item per CR LF line, categories first.
    std::string include_text() const;
    std::string exclude_text() const;
    // Replace a side from an editor text and set the modified flag.
    void set_include_text(std::string_view text);
    void set_exclude_text(std::string_view text);

private:
    mutable CriticalSection lock_;
    bool modified_ = false;
    Scope scope_;
    std::uint32_t checksum_ = 0;
};

// The process's whitelist, built on first use.
Whitelist& whitelist();

}  // namespace kelp
