// Requests for the proxy's own pages over a handler harness's connection, as the tests of
// the settings pages send them: a request by the proxy's own address, with a url-encoded
// form body when there is one, and the form token that the pages put into their forms.
#pragma once

#include <string>

#include "admin/form_guard.h"
#include "foundation/http/http_response.h"
#include "support/handler_harness.h"

namespace kelp::test {

// The fields with the process's form token added.
inline std::string with_form_token(const std::string& fields) { return fields + "&token=" + form_token(); }

// Sends "METHOD path" by the harness's own address with the form as its body ("Content-Type"
// and "Content-Length" when it is not empty) and the further header lines, then reads the
// answer; false when either failed.
inline bool send_form(HandlerHarness& harness, const std::string& method, const std::string& path,
                      const std::string& form, const std::string& headers, HttpResponse& response,
                      std::string& body) {
    std::string request =
        method + " " + path + " HTTP/1.1\r\nHost: " + harness.objects.redirect_to_self + "\r\n";
    if (!form.empty())
        request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                   std::to_string(form.size()) + "\r\n";
    return harness.send(request + headers + "\r\n" + form) && harness.read_response(response, body);
}

}  // namespace kelp::test
