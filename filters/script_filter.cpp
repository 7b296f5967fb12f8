#include "filters/script_filter.h"

#include <vector>

#include "filtering/html/html_tag.h"
#include "filtering/html/js_calls.h"
#include "filtering/html/js_lexer.h"
#include "foundation/html/character_references.h"
#include "foundation/html/html_widgets.h"
#include "foundation/text/strings.h"

namespace kelp {

namespace {

// An attribute's value as the page's scripts see it: empty when it is missing or bare,
// its character references read.
std::string script_text(const HtmlTag& tag, std::string_view name) {
    const std::string value = tag.attribute(name);
    if (value == HtmlTag::no_value) return {};
    return decode_character_references(value);
}

// A URL as a browser's URL parser takes it: tabs and line breaks anywhere, and controls and
// blanks in front, do not count, so " java\tscript:" is a "javascript:" URL too.
std::string url_as_parsed(std::string_view text) {
    std::string url;
    url.reserve(text.size());
    for (const char c : text) {
        if (c == '\t' || c == '\n' || c == '\r') continue;
        if (url.empty() && static_cast<unsigned char>(c) <= 0x20) continue;
        url += c;
    }
    return url;
}

// find_script_url, but a URL that is itself a script is no URL to go to: a link made from
// it would run the script all the same. Nor is the empty one of window.open('').
bool find_plain_url(std::string_view script, std::string& callee, std::string& url, std::string& target) {
    if (!find_script_url(script, callee, url, target)) return false;
    if (!url.empty() && !is_javascript_url(url_as_parsed(url))) return true;
    url.clear();
    return false;
}

// A text for an attribute value that the browser reads back as it is: its '&' written as a
// reference (the tag writes the quote as one).
std::string attribute_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
    return out;
}

// A text inside a JavaScript string in single quotes, so that it cannot end the string.
std::string script_string_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\'': out += "\\'"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c; break;
        }
    }
    return out;
}

// The link goes to the URL found for it, in the window the script named unless the link
// names its own.
void link_to(HtmlTag& tag, const std::string& url, const std::string& target) {
    tag.set_attribute("href", attribute_text(url), '"');
    if (!target.empty() && !tag.has_attribute("target"))
        tag.set_attribute("target", attribute_text(target), '"');
}

bool is_event_attribute(std::string_view name) { return starts_with_ignore_case(name, "on"); }

// Whether the rewrites may change the tag: it has an event handler, or it is a link.
bool has_script_attributes(const HtmlTag& tag) {
    if (tag.name() == "a" && tag.has_attribute("href")) return true;
    for (std::size_t i = 0; i < tag.attribute_count(); ++i)
        if (is_event_attribute(tag.attribute_at(i).name)) return true;
    return false;
}

// Every event handler goes but onclick, which the rewrites have seen, and the onload and
// onunload handlers that this proxy's own filters add (they carry "kelp_").
void remove_event_handlers(HtmlTag& tag) {
    std::vector<std::string> removed;
    for (std::size_t i = 0; i < tag.attribute_count(); ++i) {
        const std::string_view name = tag.attribute_at(i).name;
        if (!is_event_attribute(name) || equals_ignore_case(name, "onclick")) continue;
        if ((equals_ignore_case(name, "onload") || equals_ignore_case(name, "onunload")) &&
            contains(script_text(tag, name), "kelp_"))
            continue;
        removed.emplace_back(name);
    }
    for (const std::string& name : removed) tag.remove_attribute(name);
}

// The elements that are eaten, with what they contain.
enum class Eaten { none, applet, object, script };

Eaten eaten_kind(std::string_view name) {
    if (name == "script") return Eaten::script;
    if (name == "applet") return Eaten::applet;
    if (name == "object") return Eaten::object;
    return Eaten::none;
}

}  // namespace

void rewrite_script_link(HtmlTag& tag) {
    std::string callee;
    std::string url;
    std::string target;
    const std::string href = url_as_parsed(script_text(tag, "href"));
    if (is_javascript_url(href)) {
        if (find_plain_url(href, callee, url, target)) {
            link_to(tag, url, target);
            if (!script_text(tag, "onclick").empty()) tag.remove_attribute("onclick");
        } else if (!is_harmless_script(href)) {
            tag.remove_attribute("href");
        }
        return;
    }
    const std::string onclick = script_text(tag, "onclick");
    if (!onclick.empty() && find_plain_url(onclick, callee, url, target)) {
        link_to(tag, url, target);
        tag.remove_attribute("onclick");
    }
}

void rewrite_onclick(HtmlTag& tag) {
    const std::string onclick = script_text(tag, "onclick");
    if (onclick.empty()) return;
    std::string callee;
    std::string url;
    std::string target;
    if (find_plain_url(onclick, callee, url, target)) {
        std::string script;
        if (contains(callee, "pop") || contains(callee, "win") || !target.empty())
            script = "window.open('" + script_string_text(url) + "','" + script_string_text(target) +
                     "','');return false;";
        else
            script = "window.location='" + script_string_text(url) + "';return false;";
        tag.set_attribute("onclick", attribute_text(script), '"');
    } else if (!is_harmless_script(onclick)) {
        tag.remove_attribute("onclick");
    }
}

std::unique_ptr<Filter> ScriptFilter::create() { return std::make_unique<ScriptFilter>(); }

std::unique_ptr<Filter> ScriptFilter::clone() const { return std::make_unique<ScriptFilter>(*this); }

void ScriptFilter::reset() {
    Filter::reset();
    eat_applets_ = eat_objects_ = eat_scripts_ = false;
}

std::unique_ptr<HtmlFilterInstance> ScriptFilter::create_html_instance(RequestContext& context) const {
    if (!eat_applets_ && !eat_objects_ && !eat_scripts_) return nullptr;
    if (!scope().applies(context.request_url())) return nullptr;
    return std::make_unique<ScriptHtmlInstance>(*this, context);
}

std::string ScriptFilter::settings_form() const {
    std::string html = Filter::settings_form();
    html += html_checkbox("Delete <script> elements and events", "eat_scripts", "true", eat_scripts_);
    html += "<br>\r\n";
    html += html_checkbox("Delete <applet> elements", "eat_applets", "true", eat_applets_);
    html += "<br>\r\n";
    html += html_checkbox("Delete <object> elements", "eat_objects", "true", eat_objects_);
    html += "<br>\r\n";
    return html;
}

bool ScriptFilter::set(std::string_view key, std::string_view value) {
    if (Filter::set(key, value)) return true;
    if (key == "eat_scripts" || key == "eat_script")
        eat_scripts_ = parse_bool(value, false);
    else if (key == "eat_applets" || key == "eat_applet")
        eat_applets_ = parse_bool(value, false);
    else if (key == "eat_objects" || key == "eat_object")
        eat_objects_ = parse_bool(value, false);
    else
        return false;
    return true;
}

bool ScriptFilter::write_settings(Stream& stream) const {
    bool ok = Filter::write_settings(stream);
    ok = write_setting_bool(stream, "eat_scripts", eat_scripts_) && ok;
    ok = write_setting_bool(stream, "eat_applets", eat_applets_) && ok;
    return write_setting_bool(stream, "eat_objects", eat_objects_) && ok;
}

ScriptHtmlInstance::ScriptHtmlInstance(const ScriptFilter& filter, RequestContext& context)
    : HtmlFilterInstance(&filter, &context),
      eat_applets_(filter.eat_applets()),
      eat_objects_(filter.eat_objects()),
      eat_scripts_(filter.eat_scripts()) {
    // With scripts eaten every start tag may carry handlers; otherwise only the eaten
    // elements' tags matter.
    if (eat_scripts_) {
        passing_.look_at_tags();
    } else {
        passing_.look_at_tag("applet");
        passing_.look_at_tag("object");
        passing_.look_at_tag("script");
    }
    set_passing(&passing_);
}

bool ScriptHtmlInstance::next_token(HtmlTokenPtr& out) {
    bool got;
    while ((got = read_token(out))) {
        if (!out || !examine(*out)) break;
        discard_token(out);
    }
    // Inside an eaten element every token goes through the stage.
    set_passing(eating() ? nullptr : &passing_);
    return got;
}

bool ScriptHtmlInstance::examine(HtmlToken& token) {
    if (!token.is_tag()) return eating();
    HtmlTag& tag = static_cast<HtmlTag&>(token);
    unsigned* depth = nullptr;
    bool eat = false;
    switch (eaten_kind(tag.name())) {
        case Eaten::applet: depth = &applets_; eat = eat_applets_; break;
        case Eaten::object: depth = &objects_; eat = eat_objects_; break;
        case Eaten::script: depth = &scripts_; eat = eat_scripts_; break;
        case Eaten::none: break;
    }
    if (depth && tag.is_start_tag() && (*depth)++ == 0 && eat && logging())
        log_action("deleted", tag.to_string());

    const bool drop = eating();
    // The handlers of a tag that goes anyway need no rewrite.
    if (!drop && eat_scripts_ && tag.is_start_tag() && has_script_attributes(tag)) rewrite_events(tag);
    // An end tag without its start tag counts for nothing, so that it cannot let the next
    // element of its name through.
    if (depth && tag.closes_element() && *depth > 0) --*depth;
    return drop;
}

void ScriptHtmlInstance::rewrite_events(HtmlTag& tag) {
    const std::string before = logging() ? tag.to_string() : std::string();
    if (tag.name() == "a") rewrite_script_link(tag);
    rewrite_onclick(tag);
    remove_event_handlers(tag);
    if (!logging()) return;
    const std::string after = tag.to_string();
    if (after != before) log_action("changed", before, "to", after);
}

const FilterRegistrar ScriptFilter::register_class(ScriptFilter::kTypeName, ScriptFilter::create);

}  // namespace kelp
