// The File Type Filter: downloads are blocked by what they are. Requests whose URL names a
// listed Content-Type are acted on before they are sent; responses whose kind (from the
// URL or the Content-Type) is one of the blocked groups, or whose Content-Type is listed,
// when their head comes; and a body whose first bytes show a blocked kind that its URL and
// Content-Type hid, before any of it reaches the client. Downloads that a page of the same
// site refers to may be spared.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "filtering/content/type_block_flags.h"
#include "filtering/core/block_action.h"
#include "filtering/core/filter.h"
#include "filtering/lists/mime_type_list.h"
#include "filtering/manager/filter_registrar.h"

namespace kelp {

class FileTypeFilter : public Filter {
public:
    static constexpr std::string_view kTypeName = "File Type Filter";

    static std::unique_ptr<Filter> create();
    std::string_view type_name() const override { return kTypeName; }
    std::unique_ptr<Filter> clone() const override;
    // The base reset; no kind blocked, no types, same-domain references not spared,
    // disconnect without URL.
    void reset() override;

    // Each an instance when applies_to holds and the stage has something to test: listed
    // types for the request, types or blocked kinds for the response, blocked kinds for the
    // body.
    std::unique_ptr<HttpRequestFilterInstance> create_request_instance(
        RequestContext& context) const override;
    std::unique_ptr<HttpResponseFilterInstance> create_response_instance(
        RequestContext& context) const override;
    std::unique_ptr<RawFilterInstance> create_raw_instance(RequestContext& context) const override;

    // The scope applies to the request URL and, when same-domain references are spared, the
    // request has a referrer of another base domain.
    bool applies_to(const RequestContext& context) const;

    // The common form, the kinds to block, the types, the same-domain box, the action.
    std::string settings_form() const override;
    // The common keys, the eight "block_..." keys, the types ("content_type",
    // "content-type", "content_type_list"), "keep_same_domain", "action", "redirect_to".
    bool set(std::string_view key, std::string_view value) override;
    // The common lines, "keep_same_domain", the eight block lines, one "content_type" line
    // per pattern, "action".
    bool write_settings(Stream& stream) const override;

    const TypeBlockFlags& flags() const { return flags_; }
    const MimeTypeList& types() const { return types_; }
    bool keep_same_domain() const { return keep_same_domain_; }
    const BlockAction& action() const { return action_; }

    static const FilterRegistrar register_class;

private:
    bool any_flag() const;

    TypeBlockFlags flags_;
    MimeTypeList types_;
    bool keep_same_domain_ = false;
    BlockAction action_;
};

// The instances read the settings of their filter, which never change while a chain built
// from it lives, instead of copying them for every transaction.

// Acts on a request whose URL names a listed type by its extension.
class FileTypeRequestInstance : public HttpRequestFilterInstance {
public:
    FileTypeRequestInstance(const FileTypeFilter& filter, RequestContext& context)
        : HttpRequestFilterInstance(&filter, &context), filter_(filter) {}
    void process(HttpRequest& request) override;

private:
    const FileTypeFilter& filter_;
};

// Acts on a response of a blocked kind or of a listed Content-Type.
class FileTypeResponseInstance : public HttpResponseFilterInstance {
public:
    FileTypeResponseInstance(const FileTypeFilter& filter, RequestContext& context)
        : HttpResponseFilterInstance(&filter, &context), filter_(filter) {}
    void process(HttpResponse& response) override;

private:
    const FileTypeFilter& filter_;
};

// Acts on a body whose first bytes show a blocked kind. The kind is the one that detection
// at the start of the body found; when that saw too little of a body that came in small
// pieces, the buffer of this stage tells it. The stage holds back no more than the kind is
// told by: once that much has come, the body goes on as it arrives.
class FileTypeRawInstance : public BufferedRawFilterInstance {
public:
    static constexpr std::size_t kLimit = 1024;

    FileTypeRawInstance(const FileTypeFilter& filter, RequestContext& context)
        : BufferedRawFilterInstance(&filter, &context, kLimit), filter_(filter) {}

protected:
    void transform() override;
    // The bytes that tell a body's kind have come.
    bool buffered_enough() const override;

private:
    const FileTypeFilter& filter_;
};

}  // namespace kelp
