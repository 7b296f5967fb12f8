// The guard of the settings pages: POST only, the process's token, no other site; and
// the host names under which the administration pages answer.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "admin/form_guard.h"
#include "admin/own_host.h"
#include "engine/handler/admin_exchange.h"
#include "support/capture_log.h"
#include "support/handler_harness.h"

namespace kelp {
namespace {

// Tests the guard at two levels: check_form_post() as a plain decision on method, form, Origin,
// Referer and own address, and admit_form_post() inside a page that is served over a connection.
// Both rest on form_token(), one value for the whole process that form_token_field() puts into
// pages and a post has to bring back. The names_proxy_itself() cases cover the separate question
// of which Host names mean the proxy itself.
TEST(FormGuard, TokenIsRandomHexInAHiddenField) {
    const std::string& token = form_token();
    EXPECT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Compares addresses, not text: repeated calls return the same string object, so a token put
    // into a page still matches when its form is posted later.
    EXPECT_EQ(&form_token(), &token);
    EXPECT_NE(form_token_field().find("name=\"token\""), std::string::npos);
    EXPECT_NE(form_token_field().find("value=\"" + token + "\""), std::string::npos);
}

TEST(FormGuard, Decisions) {
    // The site a post must come from is the scheme, host and port of this address; the path plays
    // no part, as the accepted Referer with /filters?no=2 shows.
    const Url own("http://127.0.0.1:8080/update-filter");
    ParameterList good, wrong, missing;
    good.parse("name=x&token=" + form_token());
    wrong.parse("token=" + std::string(64, '0'));
    missing.parse("name=x");
    struct Case {
        const char* method;
        const ParameterList* form;
        const char* origin;
        const char* referer;
        FormRefusal refusal;
    };
    // The method is compared with its case, so "post" is refused. Another port (8081) or another
    // scheme (https) on the same host counts as another site, and so does the Origin "null".
    const Case cases[] = {
        {"POST", &good, "", "", FormRefusal::none},
        {"POST", &good, "http://127.0.0.1:8080", "", FormRefusal::none},
        {"POST", &good, "", "http://127.0.0.1:8080/filters?no=2", FormRefusal::none},
        {"GET", &good, "", "", FormRefusal::not_post},
        {"post", &good, "", "", FormRefusal::not_post},
        {"POST", &wrong, "", "", FormRefusal::bad_token},
        {"POST", &missing, "", "", FormRefusal::bad_token},
        {"POST", &good, "http://evil.example", "", FormRefusal::other_site},
        {"POST", &good, "null", "", FormRefusal::other_site},
        {"POST", &good, "http://127.0.0.1:8081", "", FormRefusal::other_site},
        {"POST", &good, "https://127.0.0.1:8080", "", FormRefusal::other_site},
        {"POST", &good, "", "http://evil.example/page", FormRefusal::other_site},
        // Origin decides over a Referer.
        {"POST", &good, "http://evil.example", "http://127.0.0.1:8080/filters", FormRefusal::other_site},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check_form_post(c.method, *c.form, c.origin, c.referer, own), c.refusal)
            << c.method << " origin=" << c.origin << " referer=" << c.referer;
    }
}

TEST(OwnHost, LiteralNamesOnly) {
    const std::vector<IpAddress> own = {IpAddress(0xC0A80105)};  // 192.168.1.5
    // Holds a pointer to the address list, so the list must live as long as the names are used.
    const ProxyNames names{"kelp.lan", "kelp", &own};
    for (const char* host : {"kelp", "kelp.lan", "localhost", "127.0.0.1", "127.1.2.3", "192.168.1.5"})
        EXPECT_TRUE(names_proxy_itself(host, names)) << host;
    for (const char* host : {"", "evil.example", "192.168.1.6", "127.0.0.1.evil.example", "0x7f000001",
                             "127.0.0.256", "127.0.0", "1270.0.0.1", "kelpx"})
        EXPECT_FALSE(names_proxy_itself(host, names)) << host;
    // Listening everywhere names no host of its own.
    const ProxyNames everywhere{"*", "", &own};
    // With "*" as the configured name the literal "*" is no match, while the proxy's own addresses
    // still are.
    EXPECT_FALSE(names_proxy_itself("*", everywhere));
    EXPECT_TRUE(names_proxy_itself("192.168.1.5", everywhere));
}

// A settings page as the editors will be: reads the form, asks the guard, then changes.
class GuardedPage : public AdminDispatcher {
public:
    // Keeps a reference, so the counter must outlive the page.
    explicit GuardedPage(int& changes) : changes_(changes) {}
    void dispatch(AdminExchange& exchange) override {
        std::string body;
        // The token is a field of the body, so the body has to be read and parsed before the guard
        // can decide. At most 1,048,576 bytes are asked for.
        exchange.read_request_body(body, 1 << 20);
        ParameterList form;
        form.parse(body);
        // On a refusal the guard has already sent the answer: the test sees a 403 that this page
        // does not send. The page must return without sending or changing anything.
        if (!admit_form_post(exchange, form)) return;
        ++changes_;
        exchange.finish(exchange.send_page("changed", "text/plain"));
    }

private:
    int& changes_;
};

TEST(FormGuard, RefusedPostChangesNothing) {
    test::LogCapture log;
    struct Case {
        std::string method;
        std::string form;
        std::string headers;
        int status;
    };
    const std::string token = "token=" + form_token();
    const Case cases[] = {
        {"POST", "x=1&" + token, "", 200},
        {"POST", "x=1", "", 403},
        {"GET", "", "", 403},
        {"POST", "x=1&" + token, "Origin: http://evil.example\r\n", 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.form + " " + c.headers);
        // Declared before the harness, so it is still there when the harness and the page that
        // refers to it are destroyed.
        int changes = 0;
        test::HandlerHarness harness;
        harness.objects.admin_dispatcher = std::make_unique<GuardedPage>(changes);
        ASSERT_TRUE(harness.start());
        // Extra headers bring their own line break, and the one after them makes the blank line
        // that ends the head.
        ASSERT_TRUE(harness.send(c.method + " /update-filter HTTP/1.1\r\nHost: " + harness.objects.redirect_to_self +
                                 "\r\nContent-Length: " + std::to_string(c.form.size()) + "\r\n" + c.headers +
                                 "\r\n" + c.form));
        HttpResponse response;
        std::string body;
        ASSERT_TRUE(harness.read_response(response, body));
        EXPECT_EQ(response.status(), c.status);
        // A refusal ends the connection.
        if (c.status != 200) {
            EXPECT_TRUE(harness.finished_within(5000));
        }
        EXPECT_EQ(changes, c.status == 200 ? 1 : 0);
    }
    // This line comes from the last case, whose token is right but whose Origin is foreign.
    EXPECT_TRUE(log.has_line_ending("ERROR: Refused form post from 127.0.0.1: sent from another site"));
}

}  // namespace
}  // namespace kelp
