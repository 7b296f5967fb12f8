// To which URLs something applies: a filter, a proxy mapping, the whitelist, a
// report's host selection. A URL is in scope when it is included (by its host's
// category or a URL template) and not excluded.
//
// Scopes are cheap to copy: copies share their data until one of them changes
// (copy-on-write). Every scope of the process shares one lock, which guards the
// sharing and the contents; an object with its own lock that holds a scope
// takes its own lock first.
#pragma once

#include <string>
#include <string_view>

#include "filtering/scope/scope_data.h"
#include "foundation/platform/critical_section.h"
#include "foundation/streams/stream.h"
#include "foundation/url/url.h"

namespace kelp {

// The one lock of every scope's data.
CriticalSection& scope_lock();

class Scope {
public:
    // Includes every URL (the single include item "*").
    Scope();
    Scope(const Scope& other);
    Scope& operator=(const Scope& other);
    virtual ~Scope();

    // Shares the other scope's data (nothing changes when it is already shared).
    void assign(const Scope& other);

    // Nothing included, nothing excluded: applies to no URL.
    void clear();

    // Adds one item ("@" and a category, or a URL template) to a side.
    void add_include(std::string_view item);
    void add_exclude(std::string_view item);

    // Replace one side by the items of the text, one per line (editor fields).
    void set_include_text(std::string_view text);
    void set_exclude_text(std::string_view text);

    // Replaces both sides by lists cut at ',' and ';' (report host selections);
    // an empty include list includes everything. Pieces are trimmed.
    void set_lists(std::string_view include_list, std::string_view exclude_list);

    // Asks for the category of the url's host (outside the scope lock), then
    // tests with it.
    bool applies(const Url& url) const;
    // An empty category tests the templates only.
    bool applies_with_category(const Url& url, std::string_view category) const;

    // "include key = item" and "exclude key = item" lines that add_include and
    // add_exclude read back.
    bool write_settings(Stream& stream, std::string_view include_key, std::string_view exclude_key) const;

    // The editor texts: one CR LF line per item, categories first.
    std::string include_text() const;
    std::string exclude_text() const;

    // Whether both handles share one data (for tests of the sharing).
    bool shares_data_with(const Scope& other) const;

private:
    // Makes the data private to this handle; the scope lock is held.
    void detach();
    // Drops this handle's reference; the scope lock is held.
    void release();

    ScopeData* data_;
};

}  // namespace kelp
