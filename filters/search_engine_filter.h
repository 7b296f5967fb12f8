// The Search Engine Filter: the result pages of three web search engines get direct links
// to their results in place of the redirect links through which the engines count clicks,
// or the first engine's counting script switched off; with "delete_ads" the blocks of
// sponsored links go too. It acts in the HTML stage only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "filtering/chains/html_filter_instance.h"
#include "filtering/core/filter.h"
#include "filtering/html/html_tag.h"
#include "filtering/manager/filter_registrar.h"

namespace kelp {

// The engine a result page comes from.
enum class SearchEngineId { first = 1, second = 2, third = 3 };

// The fixed texts of the three engines: a page is the engine's when its host contains the
// fragment; a new filter's scope holds the result pages' templates.
namespace search_engine {
inline constexpr std::string_view first_host = "google.";
inline constexpr std::string_view second_host = "yahoo.";
inline constexpr std::string_view third_host = "search.msn.";
inline constexpr std::string_view first_results = "*google.*/search";
inline constexpr std::string_view second_results = "*search.yahoo.*/search";
inline constexpr std::string_view third_results = "*search.msn.*/results.aspx";
// The prefixes of the links through the second and third engines' redirect hosts.
inline constexpr std::string_view second_redirect = "http://rds.yahoo.com/";
inline constexpr std::string_view third_redirect = "http://g.msn.com/";
}  // namespace search_engine

class SearchEngineFilter : public Filter {
public:
    static constexpr std::string_view kTypeName = "Search Engine Filter";

    // Enabled, logging, in scope on the three engines' result pages, ads kept.
    static std::unique_ptr<Filter> create();
    std::string_view type_name() const override { return kTypeName; }
    // The common settings and the flag.
    std::unique_ptr<Filter> clone() const override;
    // The common reset; ads kept.
    void reset() override;

    // Null when the scope does not apply to the request URL or the host is none of the
    // engines'.
    std::unique_ptr<HtmlFilterInstance> create_html_instance(RequestContext& context) const override;

    // The common form, then the check box "delete_ads".
    std::string settings_form() const override;
    // The common keys, then "delete_ads".
    bool set(std::string_view key, std::string_view value) override;
    // The common lines, then "delete_ads".
    bool write_settings(Stream& stream) const override;

    bool delete_ads() const { return delete_ads_; }

    static const FilterRegistrar register_class;

private:
    bool delete_ads_ = false;
};

// The engine whose host fragment the host contains, tried in engine order; false for none.
bool search_engine_of(std::string_view host, SearchEngineId& engine);

// One result page: its links and the first engine's counting function rewritten, and with
// delete ads its sponsored elements removed (an element is removed from its selecting start
// tag up to the end tag that closes it, counted by the engine's rules).
class SearchEngineHtmlInstance : public HtmlFilterInstance {
public:
    SearchEngineHtmlInstance(const SearchEngineFilter& filter, RequestContext& context, SearchEngineId engine);

    bool next_token(HtmlTokenPtr& out) override;

private:
    // Whether the token is dropped whatever the depth.
    bool process(HtmlToken& token);
    bool process_first(HtmlToken& token);
    bool process_second(HtmlTag& tag);
    bool process_third(HtmlTag& tag);
    // The first engine's counting function in a script's text returns at once.
    void disable_click_counting(HtmlText& text);
    // Removal of the element whose start tag this is.
    void start_removal(const HtmlTag& tag);
    // An end tag of the removed element: one level less; true when it ends the removal.
    bool close_level();
    // The change applied to the tag, logged when it changed the tag and the tag is handed on.
    template <typename Change>
    void change_tag(HtmlTag& tag, Change change);
    // The tokens handed on unchanged as things stand.
    void update_passing();

    SearchEngineId engine_;
    bool delete_ads_;
    std::string deleted_name_;
    int depth_ = 0;
    int script_depth_ = 0;
};

}  // namespace kelp
