// The filter test kit's transaction: a request context whose URLs, user, content types and
// own-address answers a test sets directly, for filters and chains tested without a
// request handler.
#pragma once

#include <string>
#include <string_view>

#include "filtering/core/request_context.h"
#include "foundation/url/url.h"

namespace kelp::test {

class FakeRequestContext : public RequestContext {
public:
    explicit FakeRequestContext(std::string_view url = "http://www.example.com/", std::string_view user = "")
        : url(url), user(user) {}

    Url request_url() const override { return url; }
    Url referrer_url() const override { return referrer; }
    std::string user_name() const override { return user; }
    std::string request_content_type() const override { return request_type; }
    std::string response_content_type() const override { return response_type; }
    ContentType response_content_kind() const override { return response_kind; }
    // The MIME text set, else the response's "Content-Type".
    std::string response_mime_type() const override { return mime.empty() ? response_type : mime; }
    // URLs without host and those of the host "proxy.test".
    bool is_addressed_to_proxy(const Url& address) const override {
        return address.host().empty() || address.host() == kProxyHost;
    }
    std::string absolute_admin_url(std::string_view text) const override {
        if (text.find("://") != std::string_view::npos) return std::string(text);
        if (text.starts_with('/')) text.remove_prefix(1);
        return "http://" + std::string(kProxyAddress) + "/" + std::string(text);
    }
    std::string local_file_for(const Url&) const override { return {}; }

    static constexpr std::string_view kProxyHost = "proxy.test";
    static constexpr std::string_view kProxyAddress = "proxy.test:8080";

    Url url;
    Url referrer;
    std::string user;
    std::string request_type;
    std::string response_type;
    ContentType response_kind = content_type::any;
    std::string mime;
};

}  // namespace kelp::test
