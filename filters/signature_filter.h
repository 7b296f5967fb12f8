// What the three signature filters share: the settings class, which holds the list of
// signatures (short texts that advertising and tracking code leaves in pages), and the
// base of their HTML instances, which search texts for them and log what they removed.
// Each type adds its name, its clone and its HTML instance; it acts in no other stage.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "filtering/chains/html_filter_instance.h"
#include "filtering/core/filter.h"
#include "filtering/html/html_tag.h"
#include "filtering/lists/string_list.h"

namespace kelp {

class SignatureFilterInstance;

class SignatureFilter : public Filter {
public:
    // The common settings, then the signature list emptied.
    void reset() override;
    // The common form, then the signatures one per line in the text area "string_list".
    std::string settings_form() const override;
    // The common keys; "string" adds one signature, "string_list" one per line, trimmed.
    // Signatures shorter than 2 characters are dropped.
    bool set(std::string_view key, std::string_view value) override;
    // The common lines, then one "string" line per signature in list order.
    bool write_settings(Stream& stream) const override;

    // Null when the scope does not apply to the request URL; else the type's instance.
    std::unique_ptr<HtmlFilterInstance> create_html_instance(RequestContext& context) const override;

    const StringList& signatures() const { return signatures_; }

protected:
    // The type's own instance for the transaction, in scope.
    virtual std::unique_ptr<SignatureFilterInstance> make_html_instance(RequestContext& context) const = 0;

private:
    StringList signatures_;
};

class SignatureFilterInstance : public HtmlFilterInstance {
public:
    // Searches the filter's own signatures: the chain keeps the snapshot of the filter list
    // that the filter belongs to, and a listed filter's settings never change.
    SignatureFilterInstance(const SignatureFilter& filter, RequestContext& context)
        : HtmlFilterInstance(&filter, &context), signatures_(filter.signatures()) {}

    // Whether a signature stands in the text (at a word start, up to a word boundary); the
    // one found becomes the matched signature.
    bool find_signature(std::string_view text);
    // "deleted" with the deleted text, "match" with the matched signature (when the filter
    // logs).
    void log_deletion() const;
    // What stands where an element was removed.
    static HtmlTokenPtr make_empty_text();

protected:
    const StringList& signatures() const { return signatures_; }
    const std::string& matched_signature() const { return matched_; }
    void set_matched_signature(std::string signature) { matched_ = std::move(signature); }
    void set_deleted_text(std::string text) { deleted_ = std::move(text); }

private:
    const StringList& signatures_;
    std::string matched_;
    std::string deleted_;
};

// Whether the token is a tag of that lower-case name; the tag, or null.
inline const HtmlTag* tag_named(const HtmlToken* token, std::string_view name) {
    if (!token || !token->is_tag()) return nullptr;
    const auto* tag = static_cast<const HtmlTag*>(token);
    return tag->name() == name ? tag : nullptr;
}

}  // namespace kelp
