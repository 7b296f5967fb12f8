/*
 * Decides whether a posted settings form may act. read_settings_form runs the sequence: it reads
 * the body within the limit, checks administrator access, parses the fields and hands them to
 * admit_form_post, which turns the verdict of check_form_post into a log line and a 403. The token
 * placed in the forms and the one compared here come from the same function-local static, so a
 * form opened before a restart of the process is refused after it.
 */
#include "admin/form_guard.h"

#include "engine/handler/admin_exchange.h"
#include "foundation/html/html_widgets.h"
#include "foundation/log/log.h"
#include "foundation/security/secrets.h"

namespace kelp {

namespace {

constexpr std::size_t kTokenBytes = 32;

// Scheme, host and port must agree; the path is ignored. Text that does not parse or has no host,
// such as an Origin of "null", counts as another site.
bool same_site(std::string_view text, const Url& own_page) {
    Url other;
    if (!other.parse(text) || other.host().empty()) return false;
    return other.scheme() == own_page.scheme() && other.host() == own_page.host() &&
           other.port() == own_page.port();
}

}  // namespace

const std::string& form_token() {
    // Initialization of a local static runs once even when several threads arrive together, so
    // they share one token.
    static const std::string token = hex_text(random_bytes(kTokenBytes));
    return token;
}

std::string form_token_field() { return html_hidden(kFormTokenName, form_token()); }

FormRefusal check_form_post(std::string_view method, const ParameterList& form, std::string_view origin,
                            std::string_view referer, const Url& own_page) {
    if (method != "POST") return FormRefusal::not_post;
    if (!origin.empty()) {
        if (!same_site(origin, own_page)) return FormRefusal::other_site;
    } else if (!referer.empty() && !same_site(referer, own_page)) {
        return FormRefusal::other_site;
    }
    const Parameter* token = form.find(kFormTokenName);
    if (!token || !constant_time_equal(token->value, form_token())) return FormRefusal::bad_token;
    return FormRefusal::none;
}

std::string_view form_refusal_text(FormRefusal refusal) {
    switch (refusal) {
        case FormRefusal::none: return "admitted";
        case FormRefusal::not_post: return "not a POST";
        case FormRefusal::bad_token: return "missing or wrong form token";
        case FormRefusal::other_site: return "sent from another site";
    }
    return {};
}

bool admit_form_post(AdminExchange& exchange, const ParameterList& form) {
    const HttpRequest& request = exchange.request();
    const FormRefusal refusal = check_form_post(request.method(), form, request.header("Origin"),
                                                request.header("Referer"), exchange.request_url());
    if (refusal == FormRefusal::none) return true;
    log_proxy().log(kLogError, "Refused form post from " + exchange.client_address().host + ": " +
                                   std::string(form_refusal_text(refusal)));
    exchange.drain_request_body();
    exchange.send_error_page(403, "");
    exchange.finish(false);
    return false;
}

bool read_settings_form(AdminExchange& exchange, ParameterList& form) {
    std::string body;
    const bool read = exchange.read_request_body(body, kFormBodyLimit);
    // Size is tested before the read result, so an oversized body gets its 413 instead of a bare
    // close.
    if (body.size() > kFormBodyLimit) {
        log_proxy().log(kLogError, "Refused form post from " + exchange.client_address().host + ": body over " +
                                       std::to_string(kFormBodyLimit) + " bytes");
        exchange.send_error_page(413, "");
        exchange.finish(false);
        return false;
    }
    if (!read) {
        exchange.finish(false);
        return false;
    }
    if (!exchange.check_admin_access()) return false;
    form.parse(body);
    return admit_form_post(exchange, form);
}

}  // namespace kelp
