/*
 * Holds the settings common to all filter types and moves them between the section text, the
 * editor form and the object. Loading resets the filter, then hands each key and value to the
 * virtual set, so a derived type sees its own keys on the same path; writing goes through the
 * virtual write_settings in the same way. The schedule is not consulted on each query:
 * update_activity stores its verdict in a flag that other threads can read.
 */
#include "filtering/core/filter.h"

#include "filtering/blocks/block_list.h"
#include "filtering/scope/include_exclude_editor.h"
#include "foundation/html/html_widgets.h"
#include "foundation/log/log.h"
#include "foundation/text/crc32.h"
#include "foundation/text/numbers.h"
#include "foundation/text/strings.h"

namespace kelp {

namespace {

// The text with every byte below 0x20 made a blank: what stays on one settings line.
std::string on_one_line(std::string_view text) {
    std::string line(text);
    // Replaced byte for byte, so "a\r\nb" becomes "a", two blanks and "b". The unsigned cast keeps
    // bytes from 0x80 up, negative where char is signed, from passing as control bytes.
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return line;
}

bool is_comment(std::string_view line) {
    return !line.empty() && (line.front() == '#' || line.front() == ';');
}

}  // namespace

Filter::Filter() = default;

// Written out because std::atomic cannot be copied; active_ is loaded through active() instead. A
// new member must be added to this list, or copies will silently get its default.
Filter::Filter(const Filter& other)
    : unique_(other.unique_),
      checksum_(other.checksum_),
      enabled_(other.enabled_),
      name_(other.name_),
      schedule_(other.schedule_),
      active_(other.active()),
      users_(other.users_),
      exclude_users_(other.exclude_users_),
      scope_(other.scope_),
      logging_(other.logging_) {}

Filter::~Filter() = default;

std::string_view Filter::type_name() const { return {}; }

// Makes a plain Filter, so a derived type has to override this or its clones lose their type and
// their own settings.
std::unique_ptr<Filter> Filter::clone() const { return std::make_unique<Filter>(*this); }

// The unique_ mark stays, as it is set by the type and not read from a section. A derived type
// with settings of its own must override this, or old values survive a reload.
void Filter::reset() {
    checksum_ = 0;
    enabled_ = false;
    name_.clear();
    schedule_.clear();
    active_.store(true, std::memory_order_relaxed);
    users_.clear();
    exclude_users_.clear();
    scope_.clear();
    logging_ = false;
}

// A type overrides only the factories for the content it handles; the others keep answering null
// from here.
std::unique_ptr<HttpRequestFilterInstance> Filter::create_request_instance(RequestContext&) const {
    return nullptr;
}
std::unique_ptr<HttpResponseFilterInstance> Filter::create_response_instance(RequestContext&) const {
    return nullptr;
}
std::unique_ptr<HtmlFilterInstance> Filter::create_html_instance(RequestContext&) const { return nullptr; }
std::unique_ptr<RawFilterInstance> Filter::create_raw_instance(RequestContext&) const { return nullptr; }
std::unique_ptr<RawFilterInstance> Filter::create_raw_request_instance(RequestContext&) const {
    return nullptr;
}
std::unique_ptr<ExternalFilterInstance> Filter::create_external_instance(RequestContext&) const {
    return nullptr;
}

std::string Filter::settings_form() const {
    // Browsers send nothing for an unticked box, so switching a filter off in the form depends on
    // the flag being false before the submitted fields are applied, as reset leaves it.
    std::string html = html_checkbox("Enabled", "enabled", "true", enabled_);
    html += "<br>\r\n";
    html += html_checkbox("Logging", "logging", "true", logging_);
    html += "<br><br>\r\n<table border=0 cellpadding=0 cellspacing=0>\r\n<tr>";
    // "new_name": the editor's apply renames through it.
    html += html_text_input("Name", "new_name", name_, 40, true);
    html += "</tr>\r\n<tr>";
    html += html_text_input("When", "time", schedule_.to_text(), 40, true);
    html += "</tr>\r\n<tr>";
    html += html_text_input("Users", "users", users_text(), 40, true);
    html += "</tr>\r\n<tr>";
    html += html_text_input("Exclude", "exclude_users", exclude_users_text(), 40, true);
    html += "</tr>\r\n</table><br>\r\n";
    html += include_exclude_editor("URL", "", scope_);
    html += "<br>\r\n";
    return html;
}

// The result tells the caller whether the key was recognised, not whether its value was good. A
// derived type tries this first and goes on to its own keys on false.
bool Filter::set(std::string_view key, std::string_view value) {
    if (key == "name") {
        name_ = value;
    } else if (key == "enabled") {
        enabled_ = parse_bool(value, false);
    } else if (key == "logging") {
        logging_ = parse_bool(value, false);
    } else if (key == "time") {
        // Handled even when the text does not parse: the entries read before the error stay.
        schedule_.parse(value);
    } else if (key == "user" || key == "users") {
        users_.add(value, true);
    } else if (key == "exclude_user" || key == "exclude_users") {
        exclude_users_.add(value, true);
    } else if (key == "include") {
        // Control bytes are blanked so that a line break inside the value cannot make two entries
        // of one; the two list keys below pass their text on unchanged.
        scope_.add_include(on_one_line(value));
    } else if (key == "exclude") {
        scope_.add_exclude(on_one_line(value));
    } else if (key == "include_list") {
        scope_.set_include_text(value);
    } else if (key == "exclude_list") {
        scope_.set_exclude_text(value);
    } else {
        return false;
    }
    return true;
}

bool Filter::write_settings(Stream& stream) const {
    // Each later write stands before "&& ok", so one failed line does not stop the following ones
    // from being written, yet the result stays false.
    bool ok = write_setting(stream, "name", name_);
    ok = write_setting_bool(stream, "enabled", enabled_) && ok;
    ok = write_setting_bool(stream, "logging", logging_) && ok;
    ok = write_setting(stream, "time", schedule_.to_text()) && ok;
    ok = write_setting(stream, "users", users_text()) && ok;
    ok = write_setting(stream, "exclude_users", exclude_users_text()) && ok;
    return scope_.write_settings(stream, "include", "exclude") && ok;
}

void Filter::read_settings(Stream& stream) {
    checksum_ = 0;
    std::string line;
    std::string key;
    std::string value;
    while (stream.read_line(line)) {
        const std::string trimmed = trim(line);
        if (trimmed.empty()) return;
        if (is_comment(trimmed) || !split_key_value(trimmed, key, value)) continue;
        // The CRC of the value continues from that of the key, binding the two together. Adding
        // the results makes the checksum independent of line order, wrapping at 32 bits; comments
        // and unhandled keys leave it unchanged.
        if (set(key, value)) checksum_ += crc32_update_text(crc32_update_text(0, key), value);
    }
    DateTime now;
    now.now();
    update_activity(now);
}

void Filter::load_section(Stream& stream) {
    // The virtual call also clears a derived type's settings, so nothing from an earlier section
    // mixes with the new lines.
    reset();
    read_settings(stream);
}

bool Filter::write_section(Stream& stream) const {
    const bool written = write_settings(stream);
    // The empty line is written even after a failed setting, so that the next section is not read
    // as part of this one.
    return stream.write_line("") && written;
}

void Filter::update_activity(const DateTime& now) {
    const bool is_active = schedule_.is_active(now);
    // Only a change goes further, so the block list is searched once when the filter turns
    // inactive and not at every check.
    if (is_active == active()) return;
    if (!is_active && dynamic_block_list().remove_filter(name_))
        log_debug("Filter \"" + name_ + "\" is inactive, deleting block cache entries");
    // Relaxed order is enough because the flag stands alone and announces no other data to its
    // readers.
    active_.store(is_active, std::memory_order_relaxed);
}

bool Filter::applies_to_user(std::string_view user) const {
    // An empty user list admits everybody. Exclusion is tested last and wins: with users "a,b" and
    // excluded "b", only "a" passes.
    if (!users_.empty() && !users_.contains(user)) return false;
    return !exclude_users_.contains(user);
}

std::string Filter::users_text() const { return users_.join("", ","); }

std::string Filter::exclude_users_text() const { return exclude_users_.join("", ","); }

// The key is written as it stands, without the blanking given to the value, so it must be a plain
// one-line word.
bool write_setting(Stream& stream, std::string_view key, std::string_view value) {
    std::string line(key);
    line += " = ";
    line += on_one_line(value);
    return stream.write_line(line);
}

bool write_setting_uint(Stream& stream, std::string_view key, unsigned value) {
    return write_setting(stream, key, format_uint(value));
}

// Writes the words that set reads back through parse_bool, so a saved switch keeps its state on
// reload.
bool write_setting_bool(Stream& stream, std::string_view key, bool value) {
    return write_setting(stream, key, bool_text(value));
}

bool write_setting_double(Stream& stream, std::string_view key, double value) {
    return write_setting(stream, key, format_double(value, 0, 0));
}

}  // namespace kelp
