// The shared contents of scopes: the include and exclude sides, each of
// content categories and URL templates. A plain value; the Scope handles that
// share it guard it with the scope lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "filtering/scope/url_template_index.h"
#include "foundation/streams/stream.h"
#include "foundation/text/name_set.h"
#include "foundation/url/url.h"

namespace kelp {

struct ScopeData {
    ScopeData() = default;
    // Copies both sides; the copy has one reference.
    ScopeData(const ScopeData& other);
    ScopeData& operator=(const ScopeData&) = delete;

    // An item is "@" and a category name (trimmed, taken as one name) or a URL
    // template text (an empty text adds nothing).
    void add_include(std::string_view item) { add_item(include_categories, include_templates, item); }
    void add_exclude(std::string_view item) { add_item(exclude_categories, exclude_templates, item); }
    // Empties one side and adds every line of the text, trimmed, as an item.
    void set_include_text(std::string_view text) { set_text(include_categories, include_templates, text); }
    void set_exclude_text(std::string_view text) { set_text(exclude_categories, exclude_templates, text); }
    // Empties both sides.
    void clear();

    // Included (by a non-empty category or a template) and not excluded.
    bool applies(const Url& url, std::string_view category) const;

    // One CR LF line per category ("@" and the name, the empty one as "?"), then
    // one per template; empty for a side without items.
    std::string include_text() const { return side_text(include_categories, include_templates); }
    std::string exclude_text() const { return side_text(exclude_categories, exclude_templates); }

    // "key = @name" lines of the include categories in one write, "key = template"
    // lines of the include templates, then the same for the exclude side.
    bool write_settings(Stream& stream, std::string_view include_key, std::string_view exclude_key) const;

    std::int32_t reference_count = 1;
    NameSet include_categories;
    NameSet exclude_categories;
    UrlTemplateIndex include_templates;
    UrlTemplateIndex exclude_templates;

private:
    static void add_item(NameSet& categories, UrlTemplateIndex& templates, std::string_view item);
    static void set_text(NameSet& categories, UrlTemplateIndex& templates, std::string_view text);
    static std::string side_text(const NameSet& categories, const UrlTemplateIndex& templates);
    static bool write_side(Stream& stream, const NameSet& categories, const UrlTemplateIndex& templates,
                           std::string_view key);
};

}  // namespace kelp
