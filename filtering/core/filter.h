// The base of every configured filter: one object per section of the filters file. A
// filter holds settings only; for each transaction it makes instances through six
// factories, one per kind of content (request head, response head, HTML tokens, response
// body, request body, external programs), each answering null when it has nothing to do.
//
// The base carries what every type shares (name, enabled, logging, the time of the week it
// acts, the users it applies to, its URL and category scope), reads and writes one section,
// and writes the common part of the settings form. A type handles and writes the common
// keys through the base first and embeds the common form in its own.
//
// Two sets of defaults: a filter made by its type's constructor is enabled, logging and in
// scope everywhere; a filter reset before a section is read (loading, the editor's apply)
// is disabled, silent and in scope nowhere until its lines say otherwise.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "filtering/chains/external_filter_instance.h"
#include "filtering/chains/html_filter_instance.h"
#include "filtering/chains/http_filter_instance.h"
#include "filtering/chains/raw_filter_instance.h"
#include "filtering/core/request_context.h"
#include "filtering/lists/time_schedule.h"
#include "filtering/scope/scope.h"
#include "foundation/streams/stream.h"
#include "foundation/text/name_set.h"
#include "foundation/time/date_time.h"

namespace kelp {

class Filter {
public:
    Filter();
    // Copies every setting; the scope is shared until one side changes.
    Filter(const Filter& other);
    Filter& operator=(const Filter&) = delete;
    virtual ~Filter();

    // The registered type name; "" for the base.
    virtual std::string_view type_name() const;
    // A copy of the filter's own class.
    virtual std::unique_ptr<Filter> clone() const;
    // Disabled, silent, unnamed, always, for all users, in scope nowhere (before a section
    // is read into the filter).
    virtual void reset();

    // The instances of one transaction; null when the filter has nothing to do for that
    // content (as a rule, when its scope does not apply to the request URL).
    virtual std::unique_ptr<HttpRequestFilterInstance> create_request_instance(RequestContext& context) const;
    virtual std::unique_ptr<HttpResponseFilterInstance> create_response_instance(
        RequestContext& context) const;
    virtual std::unique_ptr<HtmlFilterInstance> create_html_instance(RequestContext& context) const;
    virtual std::unique_ptr<RawFilterInstance> create_raw_instance(RequestContext& context) const;
    virtual std::unique_ptr<RawFilterInstance> create_raw_request_instance(RequestContext& context) const;
    virtual std::unique_ptr<ExternalFilterInstance> create_external_instance(RequestContext& context) const;

    // The settings form of the editor; the base writes the common part.
    virtual std::string settings_form() const;
    // One setting, key trimmed and lower-cased, value trimmed; true when handled. Handled
    // keys of a section count in its checksum.
    virtual bool set(std::string_view key, std::string_view value);
    // The setting lines, one "key = value" line each; the base writes the common ones.
    virtual bool write_settings(Stream& stream) const;

    // Reads setting lines up to an empty line or the end of the stream; the checksum
    // becomes the sum of the CRCs of the handled lines.
    void read_settings(Stream& stream);
    // reset, then read_settings.
    void load_section(Stream& stream);
    // write_settings and the empty line that ends the section.
    bool write_section(Stream& stream) const;

    // Whether the schedule lets the filter act at that time. A filter that has just become
    // inactive has its block-list records dropped.
    void update_activity(const DateTime& now);

    // False when users are named and the user is not among them, or when the excluded
    // users hold the user ("*" holds everybody); names compare ignoring case.
    bool applies_to_user(std::string_view user) const;
    // The names as written, separated by ",".
    std::string users_text() const;
    std::string exclude_users_text() const;

    const std::string& name() const { return name_; }
    void set_name(std::string_view name) { name_ = name; }
    bool enabled() const { return enabled_; }
    bool logging() const { return logging_; }
    bool active() const { return active_.load(std::memory_order_relaxed); }
    bool unique() const { return unique_; }
    std::uint32_t checksum() const { return checksum_; }
    const TimeSchedule& schedule() const { return schedule_; }
    const NameSet& users() const { return users_; }
    const NameSet& exclude_users() const { return exclude_users_; }
    const Scope& scope() const { return scope_; }

protected:
    // At most one filter of the type joins one chain build.
    void set_unique(bool unique) { unique_ = unique; }

private:
    bool unique_ = false;
    std::uint32_t checksum_ = 0;
    bool enabled_ = true;
    std::string name_;
    TimeSchedule schedule_;
    // Written by the activity check while chains are being built from the filter.
    std::atomic<bool> active_{true};
    NameSet users_;
    NameSet exclude_users_;
    Scope scope_;
    bool logging_ = true;
};

// The line key + " = " + value. Every byte of the value below 0x20 (CR and LF among them)
// is written as a blank, so that no value can end its line or its section early.
bool write_setting(Stream& stream, std::string_view key, std::string_view value);
// The value as "%u", as "true"/"false", as format_double with precision 0.
bool write_setting_uint(Stream& stream, std::string_view key, unsigned value);
bool write_setting_bool(Stream& stream, std::string_view key, bool value);
bool write_setting_double(Stream& stream, std::string_view key, double value);

}  // namespace kelp
