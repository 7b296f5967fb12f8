/*
 * Rewrites the links of result pages and cuts sponsored elements out of them, token by token. The
 * host of the request URL selects the engine, and process sends each token to that engine's rules.
 * Those rules change tags in place and share depth_, which is above zero while an element is being
 * removed; next_token discards tokens as long as it is. After each call the set of passing tokens
 * is chosen again, because it depends on depth_ and script_depth_.
 */
#include "filters/search_engine_filter.h"

#include <array>

#include "foundation/html/html_widgets.h"
#include "foundation/text/strings.h"
#include "foundation/url/percent_coding.h"

namespace kelp {

namespace {

constexpr std::string_view kCountingFunction = "function clk(";
constexpr std::string_view kReturnAtOnce = "return true;";
// How much of a changed script text the action log shows.
constexpr std::size_t kLoggedScript = 60;

// The tokens that each engine's rules look at; every other token passes.
PassingTokens engine_tokens(SearchEngineId engine, bool delete_ads, bool in_script) {
    PassingTokens tokens;
    tokens.look_at_tag("a");
    switch (engine) {
    case SearchEngineId::first:
        tokens.look_at_tag("script");
        // Texts matter only inside a script, where the counting function may stand; elsewhere they
        // can pass without being looked at.
        if (in_script) tokens.look_at_texts();
        if (delete_ads)
            for (std::string_view name : {"table", "p", "td", "div"}) tokens.look_at_tag(name);
        break;
    case SearchEngineId::second:
    case SearchEngineId::third:
        if (delete_ads) tokens.look_at_tag("div");
        break;
    }
    return tokens;
}

// The sets of every engine, with and without delete ads, inside a script and outside.
const PassingTokens& passing_tokens(SearchEngineId engine, bool delete_ads, bool in_script) {
    // Four sets per engine: the index holds the engine in steps of 4, delete ads in bit 1 and the
    // script state in bit 0. For example 6 gives 6 / 4 + 1 = 2, the second engine, with delete ads
    // and outside a script. The lookup below must use the same layout.
    static const std::array<PassingTokens, 12> sets = [] {
        std::array<PassingTokens, 12> all;
        for (int i = 0; i < 12; ++i)
            all[i] = engine_tokens(static_cast<SearchEngineId>(i / 4 + 1), (i & 2) != 0, (i & 1) != 0);
        return all;
    }();
    return sets[(static_cast<int>(engine) - 1) * 4 + (delete_ads ? 2 : 0) + (in_script ? 1 : 0)];
}

// Where the second engine's redirect link holds its target, encoded or plain; npos for none.
std::size_t second_engine_target(std::string_view href) {
    std::size_t at = href.find("http%3a");
    if (at == std::string_view::npos) at = href.find("http%3A");
    if (at == std::string_view::npos && href.size() > 7) at = href.find("http:", 7);
    return at;
}

}  // namespace

std::unique_ptr<Filter> SearchEngineFilter::create() {
    auto filter = std::make_unique<SearchEngineFilter>();
    // The reset comes first, so that it cannot undo the settings made after it.
    filter->reset();
    filter->set("enabled", "true");
    filter->set("logging", "true");
    for (std::string_view results :
         {search_engine::first_results, search_engine::second_results, search_engine::third_results})
        filter->set("include", results);
    return filter;
}

std::unique_ptr<Filter> SearchEngineFilter::clone() const {
    return std::make_unique<SearchEngineFilter>(*this);
}

void SearchEngineFilter::reset() {
    Filter::reset();
    delete_ads_ = false;
}

// The engine is written only when a fragment matches; on false the caller's variable is untouched
// and must not be read.
bool search_engine_of(std::string_view host, SearchEngineId& engine) {
    if (contains(host, search_engine::first_host)) {
        engine = SearchEngineId::first;
    } else if (contains(host, search_engine::second_host)) {
        engine = SearchEngineId::second;
    } else if (contains(host, search_engine::third_host)) {
        engine = SearchEngineId::third;
    } else {
        return false;
    }
    return true;
}

std::unique_ptr<HtmlFilterInstance> SearchEngineFilter::create_html_instance(RequestContext& context) const {
    const Url url = context.request_url();
    if (!scope().applies(url)) return nullptr;
    SearchEngineId engine;
    if (!search_engine_of(url.host(), engine)) return nullptr;
    return std::make_unique<SearchEngineHtmlInstance>(*this, context, engine);
}

std::string SearchEngineFilter::settings_form() const {
    return Filter::settings_form() +
           html_checkbox("Strip \"sponsored links\"", "delete_ads", "true", delete_ads_) + "<br>\r\n";
}

bool SearchEngineFilter::set(std::string_view key, std::string_view value) {
    if (Filter::set(key, value)) return true;
    if (key != "delete_ads") return false;
    delete_ads_ = parse_bool(value, false);
    return true;
}

bool SearchEngineFilter::write_settings(Stream& stream) const {
    const bool ok = Filter::write_settings(stream);
    // The write stands before "&& ok" so that it is tried even when the common lines failed; the
    // result is true only if both succeeded.
    return write_setting_bool(stream, "delete_ads", delete_ads_) && ok;
}

SearchEngineHtmlInstance::SearchEngineHtmlInstance(const SearchEngineFilter& filter, RequestContext& context,
                                                   SearchEngineId engine)
    : HtmlFilterInstance(&filter, &context), engine_(engine), delete_ads_(filter.delete_ads()) {
    // The first token is read before next_token updates the set, so it has to be chosen here.
    update_passing();
}

// Reads on until a token may be handed on. A start tag that begins a removal is dropped because
// depth_ is then 1; the end tag that finishes it brings depth_ back to 0 and is dropped by the
// result of process instead. If read_token gives nothing more in mid-removal, depth_ keeps its
// value and the next call goes on removing.
bool SearchEngineHtmlInstance::next_token(HtmlTokenPtr& out) {
    bool got;
    while ((got = read_token(out))) {
        if (!out) break;
        const bool drop = process(*out);
        if (!drop && depth_ == 0) break;
        discard_token(out);
    }
    update_passing();
    return got;
}

void SearchEngineHtmlInstance::update_passing() {
    // While an element is removed every token goes.
    set_passing(depth_ > 0 ? nullptr : &passing_tokens(engine_, delete_ads_, script_depth_ > 0));
}

bool SearchEngineHtmlInstance::process(HtmlToken& token) {
    if (engine_ == SearchEngineId::first) return process_first(token);
    if (!token.is_tag()) return false;
    auto& tag = static_cast<HtmlTag&>(token);
    return engine_ == SearchEngineId::second ? process_second(tag) : process_third(tag);
}

// The tag is turned into text only when a record may be needed. Comparing the two texts keeps
// changes without effect out of the log, such as removing the height of a table that has none.
template <typename Change>
void SearchEngineHtmlInstance::change_tag(HtmlTag& tag, Change change) {
    // A tag inside a removed element goes anyway: its change is not worth a record.
    if (depth_ > 0 || !logging()) {
        change(tag);
        return;
    }
    const std::string before = tag.to_string();
    change(tag);
    const std::string after = tag.to_string();
    if (after != before) log_action("changed", before, "to", after);
}

// Only the outermost element is logged, as whatever lies inside goes with it. The depth is set to
// 1, not raised, so counting starts from this tag.
void SearchEngineHtmlInstance::start_removal(const HtmlTag& tag) {
    if (depth_ == 0) log_action("deleted", tag.to_string(), "", "");
    depth_ = 1;
}

// The depth must be above zero, or it would turn negative; the callers test that first.
bool SearchEngineHtmlInstance::close_level() {
    return --depth_ == 0;
}

bool SearchEngineHtmlInstance::process_first(HtmlToken& token) {
    if (token.is_text()) {
        if (script_depth_ > 0) disable_click_counting(static_cast<HtmlText&>(token));
        return false;
    }
    if (!token.is_tag()) return false;
    auto& tag = static_cast<HtmlTag&>(token);
    const std::string_view name = tag.name();
    const int form = tag.form();
    const bool opens = tag.is_start_tag();
    const bool closes = tag.closes_element();
    if (name == "script") {
        // Only a plain start tag counts, since a script tag in another form has no end tag to
        // bring the depth down again.
        if (form == HtmlTag::start_form) ++script_depth_;
        // A stray end tag does not count below no script at all.
        if (form == HtmlTag::end_form && script_depth_ > 0) --script_depth_;
        return false;
    }
    // Done before the test of delete_ads_, as links are freed from click counting whether or not
    // the ads are kept.
    if (name == "a" && tag.attribute("onmousedown").starts_with("return clk(this"))
        change_tag(tag, [](HtmlTag& changed) { changed.remove_attribute("onmousedown"); });
    if (!delete_ads_) return false;
    if (name == "table") {
        if (opens && depth_ == 0 && tag.attribute("width") == "25%" && tag.attribute("align") == "right") {
            deleted_name_ = "table";
            start_removal(tag);
        }
        // Without its height, the page closes the gap of a removed column.
        change_tag(tag, [](HtmlTag& changed) { changed.remove_attribute("height"); });
        // Nested tables are not counted: the first end tag inside ends the removal.
        return closes && depth_ > 0 && deleted_name_ == "table" && close_level();
    }
    // Drops this one tag and leaves depth_ alone, so outside a removal the content after it still
    // passes.
    if (name == "p") return tag.attribute("class") == "e";
    // Only tags with the name of the removed element count. For a selected div holding another
    // div, the depth goes 1, 2, 1, 0 and the last end tag ends the removal; a td inside it changes
    // nothing.
    if (name == "td" || name == "div" || name == "a") {
        if (opens) {
            if (depth_ > 0) {
                if (name == deleted_name_) ++depth_;
            } else if (contains(tag.attribute("onmouseover"), "ss('go to")) {
                deleted_name_ = std::string(name);
                start_removal(tag);
            }
        }
        return closes && depth_ > 0 && name == deleted_name_ && close_level();
    }
    return false;
}

void SearchEngineHtmlInstance::disable_click_counting(HtmlText& text) {
    const std::string& old_text = text.text();
    const std::size_t function = old_text.find(kCountingFunction);
    if (function == std::string::npos) return;
    // The search starts at the opening parenthesis, the last character of kCountingFunction.
    // "function clk(a){x}" has its brace at 15 and becomes "function clk(a){return true;x}".
    const std::size_t brace = old_text.find('{', function + kCountingFunction.size() - 1);
    if (brace == std::string::npos) return;
    // The change is made on a copy because old_text refers to the token's text, which the log
    // still needs; set_text therefore comes last.
    std::string new_text = old_text;
    new_text.insert(brace + 1, kReturnAtOnce);
    if (logging() && depth_ == 0)
        log_action("changed", old_text.substr(function, kLoggedScript) + "...", "to",
                   new_text.substr(function, kLoggedScript) + "...");
    text.set_text(std::move(new_text));
}

bool SearchEngineHtmlInstance::process_second(HtmlTag& tag) {
    const std::string_view name = tag.name();
    if (name == "a") {
        const std::string href = tag.attribute("href");
        const bool result_link = tag.attribute("class") == "yschttl" || tag.attribute("target") == "_blank";
        if (result_link && href.starts_with(search_engine::second_redirect) && contains(href, ";_y")) {
            const std::size_t target = second_engine_target(href);
            if (target != std::string::npos)
                change_tag(tag, [&](HtmlTag& changed) {
                    changed.set_attribute("href", percent_decode(std::string_view(href).substr(target)), '"');
                });
        }
        return false;
    }
    if (name != "div" || !delete_ads_) return false;
    if (tag.is_start_tag()) {
        // A sponsored block starts its removal anew, also inside another.
        if (tag.attribute("class") == "yschspns" || tag.attribute("id") == "yschsec")
            start_removal(tag);
        else if (depth_ > 0)
            ++depth_;
    }
    // Tested after the opening part, so a tag that both opens and closes raises the depth and
    // lowers it again.
    return tag.closes_element() && depth_ > 0 && close_level();
}

bool SearchEngineHtmlInstance::process_third(HtmlTag& tag) {
    const std::string_view name = tag.name();
    if (name == "a") {
        const std::string href = tag.attribute("href");
        if (!href.starts_with(search_engine::third_redirect)) return false;
        const std::size_t target = href.find("http://", 7);
        if (target == std::string::npos) return false;
        std::size_t end = href.find("&amp;&amp;", target + 7);
        if (end == std::string::npos) end = href.find("&&", target + 7);
        if (end == std::string::npos) return false;
        change_tag(tag, [&](HtmlTag& changed) {
            changed.set_attribute("href", std::string_view(href).substr(target, end - target), '"');
        });
        return false;
    }
    if (name != "div" || !delete_ads_) return false;
    if (tag.is_start_tag()) {
        if (tag.attribute("id").starts_with("ads_"))
            start_removal(tag);
        else if (depth_ > 0)
            ++depth_;
    }
    return tag.closes_element() && depth_ > 0 && close_level();
}

const FilterRegistrar SearchEngineFilter::register_class(SearchEngineFilter::kTypeName,
                                                         SearchEngineFilter::create);

}  // namespace kelp
