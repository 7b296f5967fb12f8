/*
 * Holds the values that filters leave for one another and for the request handler during a
 * transaction. They sit together in values_, so that a single assignment resets them all between
 * transactions.
 */
#include "filtering/core/request_context.h"

#include "foundation/log/log.h"

namespace kelp {

RequestContext::~RequestContext() = default;

ContentType RequestContext::response_content_kind() const { return content_type::any; }

std::string RequestContext::response_mime_type() const { return response_content_type(); }

std::string RequestContext::content_category() const { return values_.content_category; }

void RequestContext::set_content_category(std::string_view category) {
    // The comparison must come before the assignment below. Setting the same category twice logs
    // once, and clearing it logs nothing.
    if (!category.empty() && category != values_.content_category)
        log_proxy().log(kLogInfo, "Content category: " + std::string(category));
    values_.content_category = category;
}

FileKind RequestContext::file_kind() const { return values_.file_kind; }

void RequestContext::set_file_kind(FileKind kind) { values_.file_kind = kind; }

void RequestContext::set_property(std::string_view name, std::string_view value) {
    // The map's std::less<> lets a string_view be looked up without building a string.
    auto found = values_.properties.find(name);
    if (found == values_.properties.end())
        values_.properties.emplace(std::string(name), std::string(value));
    else
        found->second = value;
}

bool RequestContext::has_property(std::string_view name) const {
    return values_.properties.find(name) != values_.properties.end();
}

// An absent property and one set to an empty value look alike here; has_property tells them apart.
std::string RequestContext::property(std::string_view name) const {
    auto found = values_.properties.find(name);
    return found == values_.properties.end() ? std::string() : found->second;
}

}  // namespace kelp
