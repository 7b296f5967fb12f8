/*
 * Takes cookies out of a transaction, or cuts their expiry, at four points: request headers,
 * response headers, script elements in pages and script files. CookieFilter holds the mode and
 * builds one instance per point if the scope applies; each instance copies the mode when it is
 * built. The two header instances edit fields directly, while the page and script file instances
 * hand their text to CookieScriptRewriter and log the changes it reports. Script files arrive in
 * pieces, so CookieRawInstance moves bytes from pending_ through the rewriter to ready_, and hands
 * out ready_ before it reads more.
 */
#include "filters/cookie_filter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "filtering/html/html_tag.h"
#include "foundation/html/html_widgets.h"
#include "foundation/text/strings.h"
#include "foundation/time/date_text.h"

namespace kelp {

namespace {

constexpr std::string_view kCookieHeader = "Cookie";
constexpr std::string_view kSetCookieHeader = "Set-Cookie";
// The largest single read of a script file.
constexpr std::size_t kScriptRead = 4096;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Either sign is enough. The extension is compared without regard to case, so "/A.JS" counts, and
// the size test keeps size() - 3 from wrapping on shorter paths.
bool is_script_file(const RequestContext& context) {
    if (context.response_content_type().find("javascript") != std::string::npos) return true;
    const std::string path = context.request_url().path();
    return path.size() >= 3 && equals_ignore_case(std::string_view(path).substr(path.size() - 3), ".js");
}

}  // namespace

// Offsets are found in the lowercase copy but applied to the original, so both must have the same
// length. With D a date after now, "id=7; expires=D; path=/" gives start 6, next 15 and end 16,
// and the result is "id=7;  path=/", with the blanks of both sides kept.
std::optional<std::string> session_cookie_value(std::string_view value, const DateTime& now) {
    const std::string lower = to_lower(value);
    // The first piece is the cookie's name and value, which may be called "expires" too.
    std::size_t at = lower.find(';');
    while (at != std::string::npos) {
        std::size_t start = at + 1;
        while (start < lower.size() && is_blank(lower[start])) ++start;
        const std::size_t next = lower.find(';', start);
        // Left equal to start, this marks a piece with another name. A piece such as "expiresx=1"
        // moves it to the 'x', which is not '=', so that piece is passed over too.
        std::size_t equals = start;
        if (lower.compare(start, 7, "expires") == 0) {
            equals = start + 7;
            while (equals < lower.size() && is_blank(lower[equals])) ++equals;
        }
        if (equals != start && equals < lower.size() && lower[equals] == '=') {
            const std::size_t date_end = next == std::string::npos ? value.size() : next;
            const DateTime date = parse_date_time(trim(value.substr(equals + 1, date_end - equals - 1)));
            // A date that has passed deletes the cookie: that stays as it is.
            if (!date.is_empty() && compare_date_times(date, now) <= 0) return std::nullopt;
            // Unlike date_end, this takes in the ';'. When the expiry comes last there is none,
            // and "id=7; expires=D" becomes "id=7; ".
            const std::size_t end = next == std::string::npos ? value.size() : next + 1;
            std::string changed(value.substr(0, start));
            changed += value.substr(end);
            return changed;
        }
        at = next;
    }
    return std::nullopt;
}

CookieFilter::CookieFilter() { set_unique(true); }

std::unique_ptr<Filter> CookieFilter::create() { return std::make_unique<CookieFilter>(); }

std::unique_ptr<Filter> CookieFilter::clone() const { return std::make_unique<CookieFilter>(*this); }

void CookieFilter::reset() {
    Filter::reset();
    mode_ = CookieMode::remove;
}

std::unique_ptr<HttpRequestFilterInstance> CookieFilter::create_request_instance(RequestContext& context) const {
    if (!scope().applies(context.request_url())) return nullptr;
    return std::make_unique<CookieRequestInstance>(*this, context);
}

std::unique_ptr<HttpResponseFilterInstance> CookieFilter::create_response_instance(
    RequestContext& context) const {
    if (!scope().applies(context.request_url())) return nullptr;
    return std::make_unique<CookieResponseInstance>(*this, context);
}

std::unique_ptr<HtmlFilterInstance> CookieFilter::create_html_instance(RequestContext& context) const {
    if (!scope().applies(context.request_url())) return nullptr;
    return std::make_unique<CookieHtmlInstance>(*this, context);
}

std::unique_ptr<RawFilterInstance> CookieFilter::create_raw_instance(RequestContext& context) const {
    if (!is_script_file(context)) return nullptr;
    // A script from another host is judged by the page that loads it, so that it is treated like
    // that page's inline scripts.
    const Url page = context.referrer_url();
    if (!scope().applies(page.host().empty() ? context.request_url() : page)) return nullptr;
    return std::make_unique<CookieRawInstance>(*this, context);
}

std::string CookieFilter::settings_form() const {
    std::string html = Filter::settings_form();
    html += "Cookie block mode:<br>\r\n";
    html += html_radio("Session (cookies deleted when all browser windows are closed)", "action", "session",
                       mode_ == CookieMode::session);
    html += "<br>\r\n";
    html += html_radio("Delete", "action", "delete", mode_ == CookieMode::remove);
    html += "<br>\r\n";
    return html;
}

bool CookieFilter::set(std::string_view key, std::string_view value) {
    if (Filter::set(key, value)) return true;
    if (key != "action") return false;
    // The word's case does not matter. Any word but "session", the empty one included, selects the
    // stricter mode.
    mode_ = to_lower(value) == "session" ? CookieMode::session : CookieMode::remove;
    return true;
}

bool CookieFilter::write_settings(Stream& stream) const {
    const bool ok = Filter::write_settings(stream);
    // The call stands before ok so that the action line is written even when the common lines
    // failed; the result still reports that failure.
    return write_setting(stream, "action", mode_ == CookieMode::session ? "session" : "delete") && ok;
}

const FilterRegistrar CookieFilter::register_class(CookieFilter::kTypeName, CookieFilter::create);

CookieRequestInstance::CookieRequestInstance(const CookieFilter& filter, RequestContext& context)
    : HttpRequestFilterInstance(&filter, &context), mode_(filter.mode()) {}

void CookieRequestInstance::process(HttpRequest& request) {
    // In session mode the browser's cookies go out unchanged, since only storing them is limited.
    if (mode_ != CookieMode::remove) return;
    const HeaderField* field = request.find_header(kCookieHeader);
    if (!field) return;
    // Logged before the removal, while the field still exists.
    for (const std::string& value : field->values())
        log_action("deleted header", std::string(kCookieHeader) + ": " + value);
    request.remove_header(kCookieHeader);
}

CookieResponseInstance::CookieResponseInstance(const CookieFilter& filter, RequestContext& context)
    : HttpResponseFilterInstance(&filter, &context), mode_(filter.mode()) {}

void CookieResponseInstance::process(HttpResponse& response) {
    const HeaderField* field = response.find_header(kSetCookieHeader);
    if (!field) return;
    if (mode_ == CookieMode::remove) {
        for (const std::string& value : field->values())
            log_action("deleted header", std::string(kSetCookieHeader) + ": " + value);
        response.remove_header(kSetCookieHeader);
        return;
    }
    DateTime now;
    // Read once, so that all values of the response are measured against the same moment.
    now.now();
    // A copy, because the header that field points to is itself replaced below.
    std::vector<std::string> values = field->values();
    bool changed = false;
    for (std::string& value : values) {
        std::optional<std::string> session = session_cookie_value(value, now);
        if (!session) continue;
        log_action("changed", std::string(kSetCookieHeader) + ": " + value, "to",
                   std::string(kSetCookieHeader) + ": " + *session);
        value = std::move(*session);
        changed = true;
    }
    // Past this test values has at least one entry, since changed is set only inside the loop;
    // front() relies on that.
    if (!changed) return;
    // The header keeps its place and its values their order.
    response.set_header(kSetCookieHeader, values.front());
    for (std::size_t i = 1; i < values.size(); ++i) response.add_header(kSetCookieHeader, values[i]);
}

CookieHtmlInstance::CookieHtmlInstance(const CookieFilter& filter, RequestContext& context)
    : HtmlFilterInstance(&filter, &context), mode_(filter.mode()) {
    // script_depth_ is already 0 here, so the set for text outside scripts is in force before the
    // first token is read.
    update_passing();
}

// Must run after each change of script_depth_, or the texts of a script would not be asked for.
// The two sets are static because set_passing is given their address; they are shared by all
// instances and outlive them.
void CookieHtmlInstance::update_passing() {
    static const PassingTokens outside = [] {
        PassingTokens tokens;
        tokens.look_at_tag("script");
        return tokens;
    }();
    static const PassingTokens inside = [] {
        PassingTokens tokens;
        tokens.look_at_tag("script");
        tokens.look_at_texts();
        return tokens;
    }();
    set_passing(script_depth_ == 0 ? &outside : &inside);
}

bool CookieHtmlInstance::next_token(HtmlTokenPtr& out) {
    if (!read_token(out)) return false;
    // An empty token with a true result is not the end of the page, so it is handed on as it came.
    if (!out) return true;
    if (out->is_tag()) {
        const auto& tag = static_cast<const HtmlTag&>(*out);
        if (tag.name() != "script") return true;
        if (tag.form() == HtmlTag::start_form)
            ++script_depth_;
        else if (tag.form() == HtmlTag::end_form && script_depth_ > 0)
            --script_depth_;
        update_passing();
    } else if (out->is_text() && script_depth_ != 0) {
        auto& text = static_cast<HtmlText&>(*out);
        CookieScriptRewriter rewriter(mode_, filter_name());
        // A text without changes keeps its token untouched.
        if (!rewriter.rewrite(text.text())) return true;
        for (const auto& [old_text, new_text] : rewriter.changes()) log_action("changed", old_text, "to", new_text);
        text.set_text(rewriter.text());
    }
    return true;
}

CookieRawInstance::CookieRawInstance(const CookieFilter& filter, RequestContext& context)
    : RawFilterInstance(&filter, &context), mode_(filter.mode()) {}

std::size_t CookieRawInstance::read_output(void* buffer, std::size_t n) {
    // Loops because a return of 0 means the end of the body: take_input may settle nothing yet,
    // and then more input has to be read first.
    for (;;) {
        if (ready_at_ < ready_.size()) {
            const std::size_t count = std::min(n, ready_.size() - ready_at_);
            std::memcpy(buffer, ready_.data() + ready_at_, count);
            ready_at_ += count;
            // With 10 bytes ready and n of 4, three calls give 4, 4 and 2 bytes; the last one
            // empties the buffer for the next part.
            if (ready_at_ == ready_.size()) {
                ready_.clear();
                ready_at_ = 0;
            }
            return count;
        }
        // Tested only after ready_ is used up, so the bytes settled when the input ended still go
        // out.
        if (input_ended_) return 0;
        Stream* in = input();
        if (!in) return 0;
        // Past the first `limit` bytes the script passes unchanged.
        if (taken_ >= limit) {
            // Reading straight into the caller's buffer keeps the byte order, because reaching the
            // limit has already settled all of pending_.
            const std::size_t got = in->read(buffer, n);
            if (got == 0) input_ended_ = true;
            return got;
        }
        take_input();
    }
}

// Needs an input and taken_ below limit, both checked by read_output. Otherwise the size asked for
// could be 0, and the empty read would pass for the end of the input.
void CookieRawInstance::take_input() {
    Stream* in = input();
    char chunk[kScriptRead];
    bool line_end = false;
    do {
        // With 30000 bytes taken, at most 2768 more are read, so taken_ never exceeds limit.
        const std::size_t got = in->read(chunk, std::min(sizeof chunk, limit - taken_));
        if (got == 0) {
            input_ended_ = true;
            break;
        }
        pending_.append(chunk, got);
        taken_ += got;
        // The rewriter cuts only after line ends. Without a new one pending_ just grows, which
        // saves rewriting it again for nothing.
        line_end = line_end || std::memchr(chunk, '\n', got) || std::memchr(chunk, '\r', got);
    } while (taken_ < limit && in->readable_now());
    if (input_ended_ || taken_ >= limit)
        settle(true);
    else if (line_end)
        settle(false);
}

// The first rewrite covers all of pending_ to find the cut. In delete mode "a=1;\nb=" is cut at 5:
// the first line moves to ready_ and "b=" waits for the text that follows it.
void CookieRawInstance::settle(bool whole) {
    if (pending_.empty()) return;
    CookieScriptRewriter rewriter(mode_, filter_name());
    rewriter.rewrite(pending_);
    std::size_t cut = pending_.size();
    if (!whole) {
        cut = rewriter.safe_cut();
        // No settled line end yet: everything stays in pending_ and nothing is logged.
        if (cut == 0) return;
        // Cut before the end, the part is rewritten on its own.
        if (cut < pending_.size()) rewriter.rewrite(std::string_view(pending_).substr(0, cut));
    }
    // Logged only now that the rewriter holds just the part handed on; changes in the remaining
    // text are logged when that text is settled.
    log_changes(rewriter);
    ready_ += rewriter.text();
    pending_.erase(0, cut);
}

void CookieRawInstance::log_changes(const CookieScriptRewriter& rewriter) const {
    for (const auto& [old_text, new_text] : rewriter.changes()) log_action("changed", old_text, "to", new_text);
}

}  // namespace kelp
