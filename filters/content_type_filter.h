// The Content Type Filter: content of the listed types is blocked or replaced. A request
// whose URL names a listed type is acted on before it is sent, a response that says it is
// one when its head comes; inside the pages of its sites, images, scripts and Flash movies
// of listed types that the page refers to are pointed to the proxy's null objects (or to
// the action's own replacement) or taken out of the page.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "filtering/chains/passing_tokens.h"
#include "filtering/core/block_action.h"
#include "filtering/core/filter.h"
#include "filtering/lists/mime_type_list.h"
#include "filtering/manager/filter_registrar.h"

namespace kelp {

class HtmlTag;

class ContentTypeFilter : public Filter {
public:
    static constexpr std::string_view kTypeName = "Content Type Filter";

    static std::unique_ptr<Filter> create();
    std::string_view type_name() const override { return kTypeName; }
    std::unique_ptr<Filter> clone() const override;
    // The base reset, disconnect without URL and no types.
    void reset() override;

    // An instance when there are types and the scope applies to the request URL.
    std::unique_ptr<HttpRequestFilterInstance> create_request_instance(
        RequestContext& context) const override;
    std::unique_ptr<HttpResponseFilterInstance> create_response_instance(
        RequestContext& context) const override;
    // An instance when there are types and the scope applies to the site of the page (its
    // base domain); each reference in the page is tested against the scope again.
    std::unique_ptr<HtmlFilterInstance> create_html_instance(RequestContext& context) const override;

    // The common form, the types ("content_type_list") and the block action.
    std::string settings_form() const override;
    // The common keys; "action", "redirect_to", and the types under "content_type",
    // "content-type" and "content_type_list" (one entry per line).
    bool set(std::string_view key, std::string_view value) override;
    // The common lines, "action", then one "content_type" line per pattern.
    bool write_settings(Stream& stream) const override;

    const BlockAction& action() const { return action_; }
    const MimeTypeList& types() const { return types_; }

    static const FilterRegistrar register_class;

private:
    BlockAction action_;
    MimeTypeList types_;
};

// The instances read the settings of their filter, which never change while a chain built
// from it lives, instead of copying them for every transaction.

// Acts on a request whose URL names a listed type by its extension.
class ContentTypeRequestInstance : public HttpRequestFilterInstance {
public:
    ContentTypeRequestInstance(const ContentTypeFilter& filter, RequestContext& context)
        : HttpRequestFilterInstance(&filter, &context), filter_(filter) {}
    void process(HttpRequest& request) override;

private:
    const ContentTypeFilter& filter_;
};

// Acts on a response whose Content-Type is listed.
class ContentTypeResponseInstance : public HttpResponseFilterInstance {
public:
    ContentTypeResponseInstance(const ContentTypeFilter& filter, RequestContext& context)
        : HttpResponseFilterInstance(&filter, &context), filter_(filter) {}
    void process(HttpResponse& response) override;

private:
    const ContentTypeFilter& filter_;
};

// Looks at the page's img, script and object tags.
class ContentTypeHtmlInstance : public HtmlFilterInstance {
public:
    // The CLSID by which an object element holds a Flash movie.
    static constexpr std::string_view kFlashClassId = "d27cdb6e-ae6d-11cf-96b8-444553540000";
    // How many tokens after an object start tag are looked through for its movie and end.
    static constexpr int kObjectScan = 30;

    ContentTypeHtmlInstance(const ContentTypeFilter& filter, RequestContext& context);
    bool next_token(HtmlTokenPtr& out) override;

private:
    // What became of a tag: handed on (changed or not), or dropped from the page.
    enum class Outcome { keep, drop };

    // The attribute text resolved against the page's URL.
    Url resolved(std::string_view reference) const;
    // Whether the attribute text, resolved against the page's URL, is a URL in scope.
    bool in_scope(std::string_view reference) const;
    // The attribute set to the proxy's absolute URL of the target, double-quoted, and the
    // change logged.
    void point_to(HtmlTag& tag, std::string_view attribute, std::string_view target) const;

    void image(HtmlTag& tag) const;
    Outcome script(HtmlTag& tag) const;
    // The object start tag has been queued; the tokens after it are read and queued too.
    // Drop: the element is removed and nothing of it is queued any more.
    Outcome flash_object(const HtmlTag& object);

    const BlockAction& action_;
    const MimeTypeList& types_;
    const Scope& scope_;
    PassingTokens passing_;
};

}  // namespace kelp
