// The Script Filter: takes active content out of HTML pages (script, applet and object
// elements, event handlers, "javascript:" links) and keeps the page usable: a link or click
// handler that only goes to a URL becomes a plain link or a plain window-opening call, and
// a handful of harmless one-call scripts stay.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "filtering/chains/html_filter_instance.h"
#include "filtering/chains/passing_tokens.h"
#include "filtering/core/filter.h"
#include "filtering/manager/filter_registrar.h"

namespace kelp {

class HtmlTag;

class ScriptFilter : public Filter {
public:
    static constexpr std::string_view kTypeName = "Script Filter";

    // All three elements are eaten.
    static std::unique_ptr<Filter> create();
    std::string_view type_name() const override { return kTypeName; }
    std::unique_ptr<Filter> clone() const override;
    // The common reset; nothing is eaten.
    void reset() override;

    // Null when the scope does not apply to the request URL, or when nothing is eaten.
    std::unique_ptr<HtmlFilterInstance> create_html_instance(RequestContext& context) const override;

    // The common form, then a check box per flag.
    std::string settings_form() const override;
    // "eat_scripts", "eat_applets", "eat_objects" (or the singular forms): a flag each, off
    // for a value that is not a boolean. Any other key is a common one.
    bool set(std::string_view key, std::string_view value) override;
    // The common lines, then "eat_scripts", "eat_applets", "eat_objects".
    bool write_settings(Stream& stream) const override;

    bool eat_applets() const { return eat_applets_; }
    bool eat_objects() const { return eat_objects_; }
    bool eat_scripts() const { return eat_scripts_; }

    static const FilterRegistrar register_class;

private:
    bool eat_applets_ = true;
    bool eat_objects_ = true;
    bool eat_scripts_ = true;
};

// One page's pass: eaten elements go with everything inside them (nested elements of the
// same name are counted); with scripts eaten, the event handlers of every other start tag
// are removed, or defused where they only go to a URL or are harmless.
class ScriptHtmlInstance : public HtmlFilterInstance {
public:
    ScriptHtmlInstance(const ScriptFilter& filter, RequestContext& context);

    bool next_token(HtmlTokenPtr& out) override;

private:
    // Counts the tag and rewrites its handlers; whether the token is to be dropped.
    bool examine(HtmlToken& token);
    void rewrite_events(HtmlTag& tag);
    // Whether an element that is eaten is open.
    bool eating() const {
        return (eat_applets_ && applets_ > 0) || (eat_objects_ && objects_ > 0) ||
               (eat_scripts_ && scripts_ > 0);
    }

    bool eat_applets_;
    bool eat_objects_;
    bool eat_scripts_;
    unsigned applets_ = 0;
    unsigned objects_ = 0;
    unsigned scripts_ = 0;
    PassingTokens passing_;
};

// The handler rewrites of a start tag, for a filter that eats scripts. A link whose href
// is a "javascript:" URL that only goes to a URL, or whose onclick does, links to that URL
// (into the window it names); one that is harmless stays, any other loses its href.
void rewrite_script_link(HtmlTag& tag);
// An onclick that goes to a URL opens it itself (window.open when it named a window or its
// callee a pop-up, else window.location); a harmless one stays; any other goes.
void rewrite_onclick(HtmlTag& tag);

}  // namespace kelp
