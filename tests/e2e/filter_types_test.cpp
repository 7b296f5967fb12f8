// The built program knows all 19 filter types: a filters file naming each of them loads
// without a warning, where a type it does not know is named in one, and filtered requests
// pass the chains built from them.
#include <gtest/gtest.h>

#include <string>

#include "support/filter_type_names.h"
#include "support/filters_file.h"
#include "support/http_origin.h"
#include "support/proxy_test.h"
#include "support/scratch_directory.h"
#include "support/server_log.h"

namespace kelp {
namespace {

class FilterTypesRun : public test::ProxyTest {};

TEST_F(FilterTypesRun, LoadsEveryTypeAndFiltersThroughThem) {
    test::ScratchDirectory scratch;
    test::FiltersFile file;
    for (const char* type : test::kFilterTypeNames)
        file.section(type)
            .line("name", type)
            .line("enabled", "true")
            // The Blacklist blocks what it includes.
            .line("include", std::string(type) == "Blacklist" ? "ads.invalid" : "*")
            .line("action", "redirect");
    file.section("Unheard-of Filter").line("name", "X");
    const std::string path = scratch.file("filters.cfg");
    ASSERT_TRUE(file.write(path));
    start_proxy("filtering = true\nfilter_file = " + path);

    const std::string log = proxy().log();
    EXPECT_NE(log.find("WARNING: Unknown filter type \"Unheard-of Filter\" in line "), std::string::npos)
        << log;
    EXPECT_EQ(log.find("WARNING: Unknown filter type \"", log.find("Unheard-of") + 1), std::string::npos)
        << "only the unknown type is named: " << log;
    for (const char* type : test::kFilterTypeNames)
        EXPECT_EQ(log.find("Unknown filter type \"" + std::string(type) + "\""), std::string::npos) << type;

    test::HttpOrigin origin(test::always(test::reply_with("<p>page</p>", test::OriginReply::Framing::length,
                                                          {{"Content-Type", "text/html"}})));
    const test::CurlResult got = through_proxy({origin.url("/page.html")});
    EXPECT_EQ(got.exit_code, 0) << got.errors;
    EXPECT_EQ(got.status(), 200);
    EXPECT_EQ(got.body, "<p>page</p>");
}

}  // namespace
}  // namespace kelp
