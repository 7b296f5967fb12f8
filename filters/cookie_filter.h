// The Cookie Filter: keeps sites from storing cookies in the browser, or lets them store
// session cookies only. In delete mode the Cookie headers of requests and the Set-Cookie
// headers of responses go, and scripts (inline script elements and script files) read
// document.cookie as an empty text and assign it to a dummy property. In session mode the
// expiry date goes from cookies, in Set-Cookie headers and in script assignments, so that
// they live until the browser closes. At most one Cookie Filter acts in a transaction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "filtering/core/filter.h"
#include "filtering/manager/filter_registrar.h"
#include "filters/cookie_script_rewriter.h"

namespace kelp {

// The Set-Cookie value without its expiry attribute (from its first letter up to and with
// the ';' after it), when the value has one whose date is unreadable or lies after now;
// nothing when the value is to stay as it is.
std::optional<std::string> session_cookie_value(std::string_view value, const DateTime& now);

class CookieFilter : public Filter {
public:
    static constexpr std::string_view kTypeName = "Cookie Filter";

    // Enabled, logging, in scope everywhere, delete mode; at most one Cookie Filter joins
    // the chains of a transaction.
    CookieFilter();
    static std::unique_ptr<Filter> create();
    std::string_view type_name() const override { return kTypeName; }
    std::unique_ptr<Filter> clone() const override;
    // The base reset, and delete mode.
    void reset() override;

    // Request, response and HTML instances when the scope applies to the request URL.
    std::unique_ptr<HttpRequestFilterInstance> create_request_instance(RequestContext& context) const override;
    std::unique_ptr<HttpResponseFilterInstance> create_response_instance(
        RequestContext& context) const override;
    std::unique_ptr<HtmlFilterInstance> create_html_instance(RequestContext& context) const override;
    // For a script file only (a Content-Type holding "javascript" or a path ending in ".js"),
    // when the scope applies to the page that loads it (the referrer; the script's own URL
    // when the request names none).
    std::unique_ptr<RawFilterInstance> create_raw_instance(RequestContext& context) const override;

    // The common form, then the two "action" radio buttons.
    std::string settings_form() const override;
    // The common keys, and "action": "delete" or "remove" (delete mode), "session"; any
    // other word gives delete mode.
    bool set(std::string_view key, std::string_view value) override;
    // The common lines, then "action = delete" or "action = session".
    bool write_settings(Stream& stream) const override;

    CookieMode mode() const { return mode_; }

    static const FilterRegistrar register_class;

private:
    CookieMode mode_ = CookieMode::remove;
};

// Delete mode: the Cookie header goes, each of its values logged.
class CookieRequestInstance : public HttpRequestFilterInstance {
public:
    CookieRequestInstance(const CookieFilter& filter, RequestContext& context);
    void process(HttpRequest& request) override;

private:
    CookieMode mode_;
};

// Delete mode: the Set-Cookie header goes. Session mode: each Set-Cookie value loses its
// expiry (session_cookie_value); the values keep their order.
class CookieResponseInstance : public HttpResponseFilterInstance {
public:
    CookieResponseInstance(const CookieFilter& filter, RequestContext& context);
    void process(HttpResponse& response) override;

private:
    CookieMode mode_;
};

// The texts inside script elements pass the script rewriter; every token is handed on.
class CookieHtmlInstance : public HtmlFilterInstance {
public:
    CookieHtmlInstance(const CookieFilter& filter, RequestContext& context);
    bool next_token(HtmlTokenPtr& out) override;

private:
    // Script tags only outside a script; script tags and texts inside one.
    void update_passing();

    CookieMode mode_;
    // Script start tags less script end tags so far; an end tag without a start leaves 0.
    std::int64_t script_depth_ = 0;
};

// A script file: its first `limit` bytes pass the script rewriter, the rest unchanged. The
// script is handed on as it comes: whenever the origin pauses, the text up to the last line
// end at which no rewrite is undecided goes on rewritten; at most the `limit` first bytes
// are ever held.
class CookieRawInstance : public RawFilterInstance {
public:
    static constexpr std::size_t limit = 32768;

    CookieRawInstance(const CookieFilter& filter, RequestContext& context);
    bool changes_body() const override { return true; }

protected:
    std::size_t read_output(void* buffer, std::size_t n) override;

private:
    // Reads what the input has (waiting for the first bytes) and moves what is settled of
    // it into ready_; the whole of pending_ once the input ended or the limit was reached.
    void take_input();
    // pending_ up to the cut (all of it when whole), rewritten, into ready_.
    void settle(bool whole);
    void log_changes(const CookieScriptRewriter& rewriter) const;

    CookieMode mode_;
    // Read bytes of the first `limit` that are not yet rewritten.
    std::string pending_;
    // Rewritten bytes not yet handed on, from ready_at_.
    std::string ready_;
    std::size_t ready_at_ = 0;
    // Body bytes read from the input so far.
    std::size_t taken_ = 0;
    bool input_ended_ = false;
};

}  // namespace kelp
