// The Text Signature Filter: a table or div element whose first texts hold one of the
// filter's signatures is removed, nested elements and all, and an empty text stands in its
// place.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "filtering/manager/filter_registrar.h"
#include "filters/signature_filter.h"

namespace kelp {

class TextSignatureFilter : public SignatureFilter {
public:
    static constexpr std::string_view kTypeName = "Text Signature Filter";

    static std::unique_ptr<Filter> create();
    std::string_view type_name() const override { return kTypeName; }
    std::unique_ptr<Filter> clone() const override;

    static const FilterRegistrar register_class;

protected:
    std::unique_ptr<SignatureFilterInstance> make_html_instance(RequestContext& context) const override;
};

// Looks ahead from each table or div start tag: the element goes when a signature turns up
// in its texts before a nested table or div starts, before more than max_texts texts or one
// longer than max_text_length, and within the hold-back budget. Otherwise the tokens looked
// at pass unchanged, and the one that ended the look-ahead is examined anew.
class TextSignatureHtmlInstance : public SignatureFilterInstance {
public:
    static constexpr std::size_t max_texts = 50;
    static constexpr std::size_t max_text_length = 80;

    // Every token but a table or div tag passes unchanged.
    TextSignatureHtmlInstance(const SignatureFilter& filter, RequestContext& context);

    bool next_token(HtmlTokenPtr& out) override;

private:
    // Looks ahead from the start tag in out; out becomes an empty text when the element goes.
    void examine_element(HtmlTokenPtr& out);
};

}  // namespace kelp
