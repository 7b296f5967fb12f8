// The guard of every page that changes settings: such a page acts only on a POST that
// carries the process's form token and that no other site sent. The token is random,
// made once per process, put into each editor form as a hidden field and compared in
// time that does not depend on where the texts differ.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/url/parameter_list.h"
#include "foundation/url/url.h"

namespace kelp {

class AdminExchange;

inline constexpr std::string_view kFormTokenName = "token";

// 64 hexadecimal digits of 32 random bytes, made on first use.
const std::string& form_token();

// The hidden field that carries the token in a form.
std::string form_token_field();

enum class FormRefusal {
    none,
    // The method is not POST.
    not_post,
    // The token field is missing or wrong.
    bad_token,
    // "Origin" or "Referer" names another site than the proxy's own pages.
    other_site,
};

// Whether a form post may change settings. origin and referer: the request's header
// values, empty when absent; own_page: the request URL, whose host and port are the
// proxy's own site. An "Origin" decides when present ("null" is another site), else a
// "Referer" when present.
FormRefusal check_form_post(std::string_view method, const ParameterList& form, std::string_view origin,
                            std::string_view referer, const Url& own_page);

// A short text of the refusal for the log.
std::string_view form_refusal_text(FormRefusal refusal);

// The guard as the settings pages use it, after reading the form body and before they
// change anything: true when the post may act; else logged at ERROR as "Refused form
// post from " + address + ": " + the refusal's text, the 403 page, the connection closed;
// false.
bool admit_form_post(AdminExchange& exchange, const ParameterList& form);

// The largest form body a settings page reads.
inline constexpr std::size_t kFormBodyLimit = 1 << 20;

// What a settings page's form target does before it changes anything: reads the body
// (one larger than kFormBodyLimit gets 413 and the connection closed), the access test at
// the administrator's level, the form parsed into form, and the guard. False when any of
// them refused; the answer has been sent then.
bool read_settings_form(AdminExchange& exchange, ParameterList& form);

}  // namespace kelp
