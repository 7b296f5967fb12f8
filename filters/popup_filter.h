// The Popup Filter: pages cannot open windows on their own, but windows still open in
// answer to the user's clicks. Each page gets a small script, before its first body or
// script start tag, that replaces the browser's window-opening functions by guarded ones,
// and the page's click and submit handlers are rewritten so that their window-opening calls
// go to the real functions and every other call in them runs with windows allowed. With
// "fix_popups" the windows that do open get their browser controls back. It acts in the
// HTML stage only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "filtering/chains/html_filter_instance.h"
#include "filtering/core/filter.h"
#include "filtering/html/html_tag.h"
#include "filtering/manager/filter_registrar.h"

namespace kelp {

class PopupFilter : public Filter {
public:
    static constexpr std::string_view kTypeName = "Popup Filter";

    // Enabled, logging, in scope everywhere, fixing the windows that open.
    static std::unique_ptr<Filter> create();
    std::string_view type_name() const override { return kTypeName; }
    // The common settings and the flag.
    std::unique_ptr<Filter> clone() const override;
    // The common reset; windows opened as asked.
    void reset() override;

    // Null when the scope does not apply to the request URL.
    std::unique_ptr<HtmlFilterInstance> create_html_instance(RequestContext& context) const override;

    // The common form, then the check box "fix_popups".
    std::string settings_form() const override;
    // The common keys, then "fix_popups".
    bool set(std::string_view key, std::string_view value) override;
    // The common lines, then "fix_popups".
    bool write_settings(Stream& stream) const override;

    bool fix_popups() const { return fix_popups_; }

    static const FilterRegistrar register_class;

private:
    bool fix_popups_ = true;
};

// What a page already holds when an earlier filter of the chain put its popup block in: a
// text that begins with this.
inline constexpr std::string_view kPopupBlockStart = "\r\n<!-- Vuduz Evudur -->\r\n";

// Whether a start tag's "onclick" is a click handler worth rewriting: "area", "button",
// "div", "iframe", "img", "select", "span", "tbody", "td", "tr", "table", and "input" of a
// type other than "text" and "password".
bool is_clickable_tag(const HtmlTag& tag);

// The handler's script with its window-opening calls going to window.do_open or
// window.do_modeless and every other call at its top wrapped so that it runs with windows
// allowed: doIt(1) becomes (wo_on(),wo_off(doIt(1))). False, with the value unchanged, when
// nothing was replaced; a string that the script ends inside stops the walk there.
bool rewrite_window_calls(std::string& script);

class PopupHtmlInstance : public HtmlFilterInstance {
public:
    PopupHtmlInstance(const PopupFilter& filter, RequestContext& context);

    bool next_token(HtmlTokenPtr& out) override;

    // The script put into each page, with the filter's name (at most 50 characters, its
    // markup escaped) in a comment before it; fix popups chooses which functions open.
    static std::string make_script(std::string_view filter_name, bool fix_popups);

private:
    // A text before the insertion: a popup block an earlier filter put in leaves the page
    // alone from here on.
    void examine_text(HtmlTokenPtr& out);
    // The first body or script start tag waits behind the script; true when it did.
    bool insert_script(HtmlTokenPtr& out);
    // The start tag's handlers rewritten, the change logged.
    void rewrite_handlers(HtmlTag& tag);
    HtmlTokenPtr script_token() const;
    void update_passing();

    bool fix_popups_;
    bool inserted_ = false;
    bool done_ = false;
};

}  // namespace kelp
