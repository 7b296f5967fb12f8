#include "filtering/core/request_context.h"

#include "foundation/log/log.h"

namespace kelp {

RequestContext::~RequestContext() = default;

ContentType RequestContext::response_content_kind() const { return content_type::any; }

std::string RequestContext::response_mime_type() const { return response_content_type(); }

std::string RequestContext::content_category() const { return content_category_; }

void RequestContext::set_content_category(std::string_view category) {
    if (!category.empty() && category != content_category_)
        log_proxy().log(kLogInfo, "Content category: " + std::string(category));
    content_category_ = category;
}

FileKind RequestContext::file_kind() const { return file_kind_; }

void RequestContext::set_file_kind(FileKind kind) { file_kind_ = kind; }

void RequestContext::set_property(std::string_view name, std::string_view value) {
    auto found = properties_.find(name);
    if (found == properties_.end())
        properties_.emplace(std::string(name), std::string(value));
    else
        found->second = value;
}

bool RequestContext::has_property(std::string_view name) const {
    return properties_.find(name) != properties_.end();
}

std::string RequestContext::property(std::string_view name) const {
    auto found = properties_.find(name);
    return found == properties_.end() ? std::string() : found->second;
}

}  // namespace kelp
