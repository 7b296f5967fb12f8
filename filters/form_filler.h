// The Form Filler: fills in HTML forms for the user. With "Auto-learn" it learns the values
// that the user submits, by GET query parameters or url-encoded POST bodies, into the form
// cache (filtering/forms/form_cache.h), under the page that showed the form (the
// submission's referrer); when the same user is shown the page again, its text inputs,
// radio buttons and select lists get the learned values. Static entries (name:value) fill
// fields of their name on every page, learned or not. Password inputs take only static
// entries and are never learned.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "filtering/chains/html_filter_instance.h"
#include "filtering/chains/passing_tokens.h"
#include "filtering/core/filter.h"
#include "filtering/forms/form_cache.h"
#include "filtering/html/html_tag.h"
#include "filtering/manager/filter_registrar.h"

namespace kelp {

// Field name (trimmed, lower-cased) -> value.
using FormStaticEntries = std::map<std::string, std::string, std::less<>>;

class FormFillerFilter : public Filter {
public:
    static constexpr std::string_view kTypeName = "Form Filler";

    FormFillerFilter();
    static std::unique_ptr<Filter> create();
    std::string_view type_name() const override { return kTypeName; }
    std::unique_ptr<Filter> clone() const override;
    // The base reset; auto off and no static entries.
    void reset() override;

    // The learning instances, with auto on and when the scope applies to the referrer (the
    // page that showed the form): for a request with query parameters, and for a body whose
    // Content-Type is application/x-www-form-urlencoded.
    std::unique_ptr<HttpRequestFilterInstance> create_request_instance(RequestContext& context) const override;
    std::unique_ptr<RawFilterInstance> create_raw_request_instance(RequestContext& context) const override;
    // The filling instance, when the scope applies to the request URL and there is something
    // to fill from (auto on or static entries).
    std::unique_ptr<HtmlFilterInstance> create_html_instance(RequestContext& context) const override;

    // The common form, the check box "auto" and the text area "field_list" of the entries.
    std::string settings_form() const override;
    // The common keys; "auto"; "field" (one entry name:value, a later one of the same name
    // replacing the earlier) and "field_list" (one entry per non-empty line).
    bool set(std::string_view key, std::string_view value) override;
    // The common lines, "auto", then one "field" line per entry in name order.
    bool write_settings(Stream& stream) const override;

    bool auto_learn() const { return auto_; }
    const FormStaticEntries& static_entries() const { return *entries_; }
    std::shared_ptr<const FormStaticEntries> shared_static_entries() const { return entries_; }
    // One name:value line per entry, each ended by CR LF.
    std::string static_entries_text() const;

    // The cache that instances learn into and fill from; the process-wide one unless a test
    // gives its own.
    FormCache& cache() const { return *cache_; }
    void use_cache(FormCache& cache) { cache_ = &cache; }

    static const FilterRegistrar register_class;

private:
    void add_entry(std::string_view text);

    bool auto_ = false;
    // Shared with the instances made from this filter; a change makes a new map.
    std::shared_ptr<const FormStaticEntries> entries_;
    FormCache* cache_;
};

// Learns the query parameters of a submission under its referrer.
class FormFillerRequestInstance : public HttpRequestFilterInstance {
public:
    FormFillerRequestInstance(const FormFillerFilter& filter, RequestContext& context);
    // The request passes unchanged.
    void process(HttpRequest& request) override;

private:
    FormCache& cache_;
};

// Learns the pairs of the first 4096 bytes of a url-encoded body under its referrer; the
// body passes unchanged. A pair that the limit cuts is not learned.
class FormFillerRawRequestInstance : public BufferedRawFilterInstance {
public:
    static constexpr std::size_t kLimit = 4096;

    FormFillerRawRequestInstance(const FormFillerFilter& filter, RequestContext& context);

protected:
    void transform() override;

private:
    FormCache& cache_;
};

// Declares the fields of the page's forms and fills them in.
class FormFillerHtmlInstance : public HtmlFilterInstance {
public:
    FormFillerHtmlInstance(const FormFillerFilter& filter, RequestContext& context);

    // Every token is handed on; form, select, input and option tags may be changed.
    bool next_token(HtmlTokenPtr& out) override;

    // The static entry of the field, else (auto on) the learned value; false for none.
    bool lookup_value(std::string_view field, std::string& value) const;
    bool static_value(std::string_view field, std::string& value) const;
    bool learned_value(std::string_view field, std::string& value) const;

private:
    void look_at(HtmlTag& tag);
    void start_select(const HtmlTag& tag);
    void fill_input(HtmlTag& tag);
    void check_radio(HtmlTag& tag, const std::string& name, const std::string& value);
    void select_option(HtmlTag& tag);
    void declare(const std::string& field);
    // Logs the change when the tag's text differs from before; shown (when given) is what
    // the log takes for the tag's text after.
    void log_change(const std::string& before, const HtmlTag& tag, const std::string* shown = nullptr) const;

    FormCache& cache_;
    bool auto_;
    std::shared_ptr<const FormStaticEntries> entries_;
    std::string user_;
    Url url_;
    int form_depth_ = 0;
    int select_depth_ = 0;
    std::string select_name_;
    bool select_fill_ = false;
    std::string select_wanted_;
};

}  // namespace kelp
