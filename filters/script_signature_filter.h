// The Script Signature Filter: a script element whose text holds one of the filter's
// signatures is emptied (its start tag is followed directly by its end tag), and a noscript
// element right after it goes too.
#pragma once

#include <memory>
#include <string_view>

#include "filtering/manager/filter_registrar.h"
#include "filters/signature_filter.h"

namespace kelp {

class ScriptSignatureFilter : public SignatureFilter {
public:
    static constexpr std::string_view kTypeName = "Script Signature Filter";

    static std::unique_ptr<Filter> create();
    std::string_view type_name() const override { return kTypeName; }
    std::unique_ptr<Filter> clone() const override;

    static const FilterRegistrar register_class;

protected:
    std::unique_ptr<SignatureFilterInstance> make_html_instance(RequestContext& context) const override;
};

// Holds a script's content back until its end tag shows whether a signature was in it. A
// script that outgrows the hold-back budget, or whose end tag never comes, passes as it was.
class ScriptSignatureHtmlInstance : public SignatureFilterInstance {
public:
    // Every token but a script tag passes unchanged.
    ScriptSignatureHtmlInstance(const SignatureFilter& filter, RequestContext& context);

    bool next_token(HtmlTokenPtr& out) override;

private:
    // Looks at the script after its start tag; an emptied script's end tag and what follows
    // it are queued.
    void examine_script(const HtmlTag& start);
    // After an emptied script: a text and a noscript element that follow it are removed,
    // when the noscript element ends within the budget.
    void remove_noscript();
};

}  // namespace kelp
