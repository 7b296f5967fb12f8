// The guard of the settings pages: POST only, the process's token, no other site; and
// the host names under which the administration pages answer.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "admin/form_guard.h"
#include "admin/own_host.h"

namespace kelp {
namespace {

TEST(FormGuard, TokenIsRandomHexInAHiddenField) {
    const std::string& token = form_token();
    EXPECT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(&form_token(), &token);
    EXPECT_NE(form_token_field().find("name=\"token\""), std::string::npos);
    EXPECT_NE(form_token_field().find("value=\"" + token + "\""), std::string::npos);
}

TEST(FormGuard, Decisions) {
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
    const ProxyNames names{"kelp.lan", "kelp", &own};
    for (const char* host : {"kelp", "kelp.lan", "localhost", "127.0.0.1", "127.1.2.3", "192.168.1.5"})
        EXPECT_TRUE(names_proxy_itself(host, names)) << host;
    for (const char* host : {"", "evil.example", "192.168.1.6", "127.0.0.1.evil.example", "0x7f000001",
                             "127.0.0.256", "127.0.0", "1270.0.0.1", "kelpx"})
        EXPECT_FALSE(names_proxy_itself(host, names)) << host;
    // Listening everywhere names no host of its own.
    const ProxyNames everywhere{"*", "", &own};
    EXPECT_FALSE(names_proxy_itself("*", everywhere));
    EXPECT_TRUE(names_proxy_itself("192.168.1.5", everywhere));
}

}  // namespace
}  // namespace kelp
