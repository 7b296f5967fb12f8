// What a filter sees of the transaction it works on: the request and referrer URLs, the
// user, the content types, the page's category and the detected kind of the body, a table
// of per-transaction properties, and the questions about the proxy's own addresses. The
// request handler implements it; filters and administration pages never see the handler
// itself.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "filtering/content/file_kind.h"
#include "foundation/http/content_type.h"
#include "foundation/url/url.h"

namespace kelp {

class RequestContext {
public:
    RequestContext() = default;
    virtual ~RequestContext();
    RequestContext(const RequestContext&) = delete;
    RequestContext& operator=(const RequestContext&) = delete;

    // The absolute URL of the current request (scheme "http" when the client gave none).
    virtual Url request_url() const = 0;
    // The URL of the "Referer" header; empty when there is none.
    virtual Url referrer_url() const = 0;
    // The authenticated user of the connection; empty when none.
    virtual std::string user_name() const = 0;
    // The request's "Content-Type" value; empty when absent.
    virtual std::string request_content_type() const = 0;
    // The response's "Content-Type" value; empty when absent.
    virtual std::string response_content_type() const = 0;
    // The content kind of the response. The default is 0 ("*/*").
    virtual ContentType response_content_kind() const;
    // The MIME text that goes with the kind. The default is response_content_type.
    virtual std::string response_mime_type() const;
    // Whether the URL names the proxy itself.
    virtual bool is_addressed_to_proxy(const Url& url) const = 0;
    // A text holding "://" unchanged; any other text as a path of the proxy's own
    // pages, made absolute with the proxy's own address.
    virtual std::string absolute_admin_url(std::string_view text) const = 0;
    // The file of the HTTP root directory that a URL of the proxy names; empty for any
    // other URL.
    virtual std::string local_file_for(const Url& url) const = 0;
    // The page's content category; empty until one is set.
    virtual std::string content_category() const;
    // Stores the category; a non-empty one that differs from the stored one is logged at
    // INFO as "Content category: " + text.
    virtual void set_content_category(std::string_view category);
    // The detected kind of the response body; Unknown until one is set.
    virtual FileKind file_kind() const;
    virtual void set_file_kind(FileKind kind);

    // Per-transaction properties, through which filters tell the handler what they did.
    // Replaces or adds.
    void set_property(std::string_view name, std::string_view value);
    bool has_property(std::string_view name) const;
    // The value; empty when the property is absent.
    std::string property(std::string_view name) const;

protected:
    // Forgets everything the last transaction stored: its kind, category and properties.
    void reset_transaction_values() { values_ = TransactionValues{}; }

private:
    struct TransactionValues {
        FileKind file_kind = FileKind::Unknown;
        std::string content_category;
        std::map<std::string, std::string, std::less<>> properties;
    };
    TransactionValues values_;
};

}  // namespace kelp
