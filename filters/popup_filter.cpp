/*
 * Lets page scripts open windows only while a user's click is being handled. The script put into a
 * page replaces window.open and window.showModelessDialog with functions that refuse new windows
 * unless wo_enable is set. To match, rewrite_window_calls turns calls in click and submit handlers
 * either into direct calls of the real functions or into wrapped calls that set wo_enable for
 * their duration. An instance runs this over the page's tokens, inserting the script once, before
 * the first body or script start tag. Its flags inserted_ and done_ decide which tokens it still
 * has to see.
 */
#include "filters/popup_filter.h"

#include "filtering/html/js_calls.h"
#include "filtering/html/js_lexer.h"
#include "foundation/html/html_escape.h"
#include "foundation/html/html_widgets.h"
#include "foundation/text/strings.h"

namespace kelp {

namespace {

// The script put into each page: the filter's name goes in for "%.50s", the function behind
// window.do_open for the first "%s" and the one behind window.do_modeless for the second.
constexpr std::string_view kScript =
    "\r\n<!-- %.50s -->\r\n"
    "<script language=\"JavaScript\">\r\n"
    "<!--\r\n"
    "// Windows open only in answer to a user's clicks\r\n"
    "function dummy(a,b,c) { return true; }\r\n"
    "window.onerror = dummy;\r\n"
    "var wo_enable = false;\r\n"
    "function wo_on() { wo_enable = true; }\r\n"
    "function wo_off(x) { wo_enable = false; return x; }\r\n"
    "function open_with_features(url,name,parm) {\r\n"
    "  if (parm) parm += \",resizable=1,toolbar=1,menubar=1,scrollbars=1,location=1,status=1\";\r\n"
    "  return window.open_original(url,name,parm);\r\n"
    "}\r\n"
    "function open_no_popups(url,name,parm) {\r\n"
    "  if (wo_enable || name == \"_self\" || name == \"_top\" || name == \"_parent\")\r\n"
    "    return window.do_open(url,name,parm);\r\n"
    "  return new String('X');\r\n"
    "}\r\n"
    "window.open_original = window.open;\r\n"
    "window.open = open_no_popups;\r\n"
    "window.do_open = %s;\r\n"
    "function modeless_with_features(url,arg,parm) {\r\n"
    "  if (parm) parm += \",resizable:1,scroll:1,status:1\";\r\n"
    "  return window.modeless_original(url,arg,parm);\r\n"
    "}\r\n"
    "function modeless_no_popups(url,arg,parm) {\r\n"
    "  if (wo_enable) return window.do_modeless(url,arg,parm);\r\n"
    "  return new String('X');\r\n"
    "}\r\n"
    "window.modeless_original = window.showModelessDialog;\r\n"
    "window.showModelessDialog = modeless_no_popups;\r\n"
    "window.do_modeless = %s;\r\n"
    "window.attachEvent = dummy;\r\n"
    "//-->\n"
    "</script>\r\n\r\n";
// The marks are searched for as plain text, not read by printf: the 50 in this one cuts nothing,
// kNameLength does.
constexpr std::string_view kNameMark = "%.50s";
constexpr std::string_view kValueMark = "%s";
constexpr std::size_t kNameLength = 50;
// What a wrapped call begins with; it ends with "))" after the call's own ")".
constexpr std::string_view kWrapStart = "(wo_on(),wo_off(";

// The text with its first mark from `from` on replaced by the value; the position after it.
std::size_t fill_mark(std::string& text, std::size_t from, std::string_view mark, std::string_view value) {
    // The mark must occur at or after `from`: with npos as the position, replace would throw
    // std::out_of_range.
    const std::size_t at = text.find(mark, from);
    text.replace(at, mark.size(), value);
    // Going on behind the value keeps the next search out of it: a filter named "%s" would
    // otherwise have its own name filled in as a mark.
    return at + value.size();
}

// The tags whose "onclick" is rewritten (an input's only when it is no text field).
constexpr std::string_view kClickableTags[] = {"area", "button", "div", "iframe", "img",  "select",
                                               "span", "tbody",  "td",  "tr",     "table"};

// The tags whose handlers may change, and the texts that may hold an earlier popup block.
PassingTokens handler_tokens(bool before_insertion) {
    PassingTokens tokens;
    for (std::string_view name : kClickableTags) tokens.look_at_tag(name);
    for (std::string_view name : {"a", "input", "form", "body"}) tokens.look_at_tag(name);
    // Script tags matter only as a place to insert before, and texts only as a sign of an earlier
    // block, so both may pass unseen once the script is in.
    if (before_insertion) {
        tokens.look_at_tag("script");
        tokens.look_at_texts();
    }
    return tokens;
}

const PassingTokens& passing_before_insertion() {
    // Built once and kept for the life of the program, because set_passing is handed its address
    // and not a copy.
    static const PassingTokens tokens = handler_tokens(true);
    return tokens;
}

const PassingTokens& passing_after_insertion() {
    static const PassingTokens tokens = handler_tokens(false);
    return tokens;
}

// Every token passes once the page is left alone.
const PassingTokens& passing_everything() {
    static const PassingTokens tokens;
    return tokens;
}

// The attribute's script rewritten in place; true when it changed.
bool rewrite_attribute(HtmlTag& tag, std::string_view name) {
    std::string value = tag.attribute(name);
    // The order counts: the rewriting runs last, on a value known to hold a script, and the tag is
    // touched only when it reports a change.
    if (value.empty() || value == HtmlTag::no_value || !rewrite_window_calls(value)) return false;
    tag.set_attribute(name, value, '"');
    return true;
}

}  // namespace

std::unique_ptr<Filter> PopupFilter::create() { return std::make_unique<PopupFilter>(); }

std::unique_ptr<Filter> PopupFilter::clone() const { return std::make_unique<PopupFilter>(*this); }

void PopupFilter::reset() {
    Filter::reset();
    fix_popups_ = false;
}

std::unique_ptr<HtmlFilterInstance> PopupFilter::create_html_instance(RequestContext& context) const {
    if (!scope().applies(context.request_url())) return nullptr;
    return std::make_unique<PopupHtmlInstance>(*this, context);
}

std::string PopupFilter::settings_form() const {
    return Filter::settings_form() +
           html_checkbox("Fix window attributes (resizable, menu, navbar, scrollbars)", "fix_popups", "true",
                         fix_popups_) +
           "<br>\r\n";
}

bool PopupFilter::set(std::string_view key, std::string_view value) {
    if (Filter::set(key, value)) return true;
    if (key != "fix_popups") return false;
    fix_popups_ = parse_bool(value, false);
    return true;
}

bool PopupFilter::write_settings(Stream& stream) const {
    const bool ok = Filter::write_settings(stream);
    return write_setting_bool(stream, "fix_popups", fix_popups_) && ok;
}

bool is_clickable_tag(const HtmlTag& tag) {
    const std::string_view name = tag.name();
    for (std::string_view one : kClickableTags)
        if (name == one) return true;
    // An input without a type is a text field in HTML, so it is not clickable.
    if (name != "input" || !tag.has_attribute("type")) return false;
    const std::string type = tag.attribute("type");
    return type != "text" && type != "password";
}

// Walks the script's tokens with a three-state machine and edits the lexer's text as it goes. A
// name followed by "(" is a call. A call that opens a window gets the name of the real function;
// another call is wrapped, so that go(1) becomes (wo_on(),wo_off(go(1))): wo_on sets the flag, go
// runs as the argument, then wo_off clears the flag and returns go's result. The string is changed
// only when the result is true.
bool rewrite_window_calls(std::string& script) {
    JsLexer lexer(script, false);
    JsToken token;
    enum class State { looking, after_identifier, inside_call } state = State::looking;
    bool skip_next = false;
    bool replaced = false;
    bool replaced_before_wrap = false;
    std::size_t name_start = 0;
    std::size_t name_end = 0;
    std::string name;
    int depth = 0;
    const auto replace = [&](std::size_t start, std::size_t end, const std::string& text) {
        lexer.replace(start, end - start, text);
        replaced = true;
    };
    while (lexer.next_token(token)) {
        const bool punctuation = token.type == JsToken::punctuation;
        switch (state) {
        case State::looking:
            if (skip_next) {
                skip_next = false;
            } else if (token.type == JsToken::identifier) {
                name = token.text;
                name_start = token.start;
                name_end = token.end;
                state = State::after_identifier;
            } else if ((punctuation && token.text == ".") ||
                       (token.type == JsToken::reserved_word && token.text == "new")) {
                // What follows a property access is no call of its own, and a constructor
                // is no call to wrap: new (f()) would call f without new.
                skip_next = true;
            }
            break;
        case State::after_identifier:
            // Set first, so that each way out but the wrapping goes back to looking. The token
            // after the name is used up here whether or not it is a "(".
            state = State::looking;
            if (!punctuation || token.text != "(") break;
            if (is_open_call_name(name)) {
                // No wrapping is needed, as window.do_open does not test wo_enable. The state
                // stays at looking, so a call among the arguments is still found and wrapped in
                // its turn.
                replace(name_start, name_end, "window.do_open");
            } else if (is_modeless_dialog_call_name(name)) {
                replace(name_start, name_end, "window.do_modeless");
            } else {
                // Kept in case the wrapping has to be undone below: the result must then tell only
                // of the earlier changes.
                replaced_before_wrap = replaced;
                replace(name_start, name_end, std::string(kWrapStart) + name);
                // Counts the "(" just read. For f(g(1)) the depth goes 1, 2, 1, 0, and the last
                // ")" is the one that ends the wrapped call.
                depth = 1;
                state = State::inside_call;
            }
            break;
        case State::inside_call:
            // Names inside a wrapped call are left as they are: the arguments are evaluated after
            // wo_on(), so a window they open is let through already.
            if (!punctuation) break;
            if (token.text == "(") {
                ++depth;
            } else if (token.text == ")" && --depth == 0) {
                // The first ")" is the call's own, the second closes wo_off( and the third the
                // outer parenthesis.
                replace(token.start, token.end, ")))");
                state = State::looking;
            }
            break;
        }
    }
    // A wrapped call whose closing parenthesis never came (the script ended inside a string,
    // often a quote written as an entity in the page) would be cut off: it stays unwrapped.
    if (state == State::inside_call) {
        // Nothing has been replaced since the wrapping began, so its text still stands at
        // name_start: for the name go, the 16 characters of kWrapStart and 2 more are put back to
        // go.
        lexer.replace(name_start, kWrapStart.size() + name.size(), name);
        replaced = replaced_before_wrap;
    }
    if (replaced) script = lexer.text();
    return replaced;
}

PopupHtmlInstance::PopupHtmlInstance(const PopupFilter& filter, RequestContext& context)
    : HtmlFilterInstance(&filter, &context), fix_popups_(filter.fix_popups()) {
    // Needed before the first token is read, or the instance would start without its set of tokens
    // to look at.
    update_passing();
}

// The marks have to be filled in the order in which they stand in kScript, since each search
// starts where the last value ended. The name is cut before it is escaped, so that the cut cannot
// fall inside an entity.
std::string PopupHtmlInstance::make_script(std::string_view filter_name, bool fix_popups) {
    std::string script(kScript);
    // The name stands in a comment: escaped, it cannot end it.
    std::size_t at = fill_mark(script, 0, kNameMark, html_escape(filter_name.substr(0, kNameLength)));
    at = fill_mark(script, at, kValueMark, fix_popups ? "open_with_features" : "window.open_original");
    fill_mark(script, at, kValueMark, fix_popups ? "modeless_with_features" : "window.modeless_original");
    return script;
}

HtmlTokenPtr PopupHtmlInstance::script_token() const {
    return std::make_unique<HtmlText>(make_script(filter_name(), fix_popups_));
}

void PopupHtmlInstance::update_passing() {
    if (done_)
        set_passing(&passing_everything());
    else
        set_passing(inserted_ ? &passing_after_insertion() : &passing_before_insertion());
}

bool PopupHtmlInstance::next_token(HtmlTokenPtr& out) {
    if (!read_token(out)) return false;
    // A null token, and every token once the page is left alone, goes on untouched.
    if (!out || done_) return true;
    if (out->is_text()) {
        if (!inserted_) examine_text(out);
    } else if (out->is_tag() && static_cast<HtmlTag&>(*out).is_start_tag()) {
        // After an insertion `out` holds the script's text and no longer a tag, so it must not be
        // cast and rewritten in this turn.
        if (!insert_script(out)) rewrite_handlers(static_cast<HtmlTag&>(*out));
    }
    // Either flag may have changed with this token, and the set for the next one has to follow.
    update_passing();
    return true;
}

void PopupHtmlInstance::examine_text(HtmlTokenPtr& out) {
    // A reference into the token: it dangles once `out` is given the new script below, so it must
    // not be used after that.
    const std::string& text = static_cast<const HtmlText&>(*out).text();
    if (!text.starts_with(kPopupBlockStart)) return;
    // The earlier block opens windows as it was told; this filter's fixes them.
    if (fix_popups_ && contains(text, "wo_fix=false")) out = script_token();
    // Ends both the insertion and the rewriting of handlers for the rest of the page, so that two
    // blocks never replace window.open in turn.
    done_ = true;
}

// Going in before the first script or body tag puts the new window.open in place before the page's
// own later scripts can call it. True means that `out` now holds the script and the tag waits in
// the queue.
bool PopupHtmlInstance::insert_script(HtmlTokenPtr& out) {
    if (inserted_) return false;
    const std::string_view name = static_cast<const HtmlTag&>(*out).name();
    if (name != "body" && name != "script") return false;
    // The tag must be moved out before `out` is overwritten, or it would be lost; `name` is not
    // used from here on.
    queue_token(std::move(out));
    out = script_token();
    inserted_ = true;
    log_action("comment", "Inserted popup fixing code", "", "");
    return true;
}

void PopupHtmlInstance::rewrite_handlers(HtmlTag& tag) {
    const std::string_view name = tag.name();
    const bool anchor = name == "a";
    const bool clickable = !anchor && is_clickable_tag(tag);
    const bool form = name == "form";
    const bool body = name == "body";
    if (!anchor && !clickable && !form && !body) return;
    // Taken before any change, as the log entry shows the tag before and after.
    const std::string before = tag.to_string();
    bool changed = false;
    if (anchor) {
        const std::string href = tag.attribute("href");
        if (is_javascript_url(href) && !equals_ignore_case(href, "javascript:;") && href != "#")
            changed = rewrite_attribute(tag, "href");
    }
    // The rewriting stands first: with `changed` on the left, a rewritten href would keep onclick
    // from being looked at.
    if (anchor || clickable) changed = rewrite_attribute(tag, "onclick") || changed;
    // A form is neither an anchor nor clickable, so `changed` is still false here and nothing is
    // lost by assigning it.
    if (form) changed = rewrite_attribute(tag, "onsubmit");
    // Removed whatever it holds, not rewritten: leaving a page is no click, and a wrapped call
    // would let its windows open.
    if (body && tag.has_attribute("onunload")) {
        tag.remove_attribute("onunload");
        changed = true;
    }
    if (changed && logging()) {
        const std::string after = tag.to_string();
        if (after != before) log_action("changed", before, "to", after);
    }
}

const FilterRegistrar PopupFilter::register_class(PopupFilter::kTypeName, PopupFilter::create);

}  // namespace kelp
