/*
 * Holds the include and exclude rules and decides whether a URL passes them. Both sides go through
 * the same static helpers, which send an item to the category set or the template index by its
 * first character. The settings and editor texts put the '@' back, so that written items can be
 * read again. Nothing here locks; that is left to the Scope handles.
 */
#include "filtering/scope/scope_data.h"

#include "foundation/text/strings.h"

namespace kelp {

// The count is left out on purpose: its default initializer gives the copy 1 instead of the number
// of handles on the source.
ScopeData::ScopeData(const ScopeData& other)
    : include_categories(other.include_categories),
      exclude_categories(other.exclude_categories),
      include_templates(other.include_templates),
      exclude_templates(other.exclude_templates) {}

void ScopeData::add_item(NameSet& categories, UrlTemplateIndex& templates, std::string_view item) {
    if (!item.empty() && item.front() == '@')
        categories.add(trim(item.substr(1)));
    else
        templates.add(item);
}

void ScopeData::set_text(NameSet& categories, UrlTemplateIndex& templates, std::string_view text) {
    categories.clear();
    templates.clear();
    std::size_t position = 0;
    std::string line;
    while (next_line(text, position, line)) {
        // Trimming comes first because add_item looks only at the first character: "  @news" must
        // arrive as "@news" to count as a category.
        const std::string item = trim(line);
        if (!item.empty()) add_item(categories, templates, item);
    }
}

void ScopeData::clear() {
    include_categories.clear();
    exclude_categories.clear();
    include_templates.clear();
    exclude_templates.clear();
}

bool ScopeData::applies(const Url& url, std::string_view category) const {
    const std::string host = url.host();
    const std::string lower_path = to_lower(url.path());
    // An item of "@" alone adds an empty category name; this flag keeps a host without a category
    // from being looked up against it.
    const bool has_category = !category.empty();
    const bool included = (has_category && include_categories.contains(category)) ||
                          include_templates.matches(host, lower_path);
    if (!included) return false;
    const bool excluded = (has_category && exclude_categories.contains(category)) ||
                          exclude_templates.matches(host, lower_path);
    return !excluded;
}

std::string ScopeData::side_text(const NameSet& categories, const UrlTemplateIndex& templates) {
    return categories.join("@", "\r\n") + templates.to_text("\r\n");
}

bool ScopeData::write_side(Stream& stream, const NameSet& categories, const UrlTemplateIndex& templates,
                           std::string_view key) {
    bool ok = true;
    const std::string lines = categories.join(std::string(key) + " = @", "\r\n");
    if (!lines.empty()) ok = stream.write_string(lines);
    // The templates are written even when the category lines failed; either failure makes the
    // result false.
    return templates.write(stream, key) && ok;
}

bool ScopeData::write_settings(Stream& stream, std::string_view include_key, std::string_view exclude_key) const {
    const bool include_ok = write_side(stream, include_categories, include_templates, include_key);
    const bool exclude_ok = write_side(stream, exclude_categories, exclude_templates, exclude_key);
    return include_ok && exclude_ok;
}

}  // namespace kelp
