// Filter instances: what block, redirect and apply_action leave in the block list and in
// the filter-action log, with logging on and off.
#include "filtering/core/filter_instance.h"

#include <gtest/gtest.h>

#include "filtering/core/crunch_log.h"
#include "filtering/core/filter.h"
#include "support/crunch_log_file.h"
#include "support/fake_request_context.h"
#include "support/recording_block_list.h"

namespace kelp {
namespace {

using test::CrunchLogFile;

Filter named_filter(const char* name, bool logging) {
    Filter filter;
    filter.set("name", name);
    filter.set("logging", logging ? "true" : "false");
    return filter;
}

TEST(FilterInstance, BlockAndRedirectEnterTheBlockListAndTheLog) {
    test::RecordingBlockList blocks;
    CrunchLogFile log;
    test::FakeRequestContext context("http://www.example.com/ads/banner.gif", "bob");
    context.referrer = Url("http://www.example.com/index.html");
    const Filter filter = named_filter("Ads", true);

    FilterInstance blocking(&filter, &context);
    blocking.block();
    EXPECT_EQ(blocking.action(), ChainAction::blocked);
    FilterInstance redirecting(&filter, &context);
    redirecting.redirect("http://elsewhere.example/");
    EXPECT_EQ(redirecting.action(), ChainAction::redirected);
    EXPECT_EQ(redirecting.redirect_url(), "http://elsewhere.example/");

    const auto entries = blocks.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].user, "bob");
    EXPECT_EQ(entries[0].record.filter_name, "Ads");
    EXPECT_EQ(entries[0].record.action, BlockAction());
    EXPECT_TRUE(entries[0].record.exact_path);
    EXPECT_EQ(entries[1].record.action, BlockAction(BlockKind::redirect, "http://elsewhere.example/"));

    const std::string text = log.text();
    EXPECT_NE(text.find("filter          = Ads\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("resource        = http://www.example.com/ads/banner.gif\r\n"), std::string::npos);
    EXPECT_NE(text.find("referrer        = http://www.example.com/index.html\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nblocked\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("redirected      = http://elsewhere.example/\r\n"), std::string::npos) << text;
}

TEST(FilterInstance, WithoutLoggingItStillEntersTheBlockList) {
    test::RecordingBlockList blocks;
    CrunchLogFile log;
    test::FakeRequestContext context("http://www.example.com/a");
    const Filter filter = named_filter("Quiet", false);
    FilterInstance instance(&filter, &context);
    instance.block();
    EXPECT_EQ(blocks.entries().size(), 1u);
    EXPECT_EQ(log.text(), "");
}

TEST(FilterInstance, ARedirectWithoutUrlGoesToTheNullObjectOfTheContent) {
    test::RecordingBlockList blocks;
    test::FakeRequestContext context("http://www.example.com/banner");
    const Filter filter = named_filter("Ads", false);
    struct Case {
        const char* mime;
        const char* url;
        const char* target;
    };
    const Case cases[] = {
        {"text/html", "", "null.html"},
        {"image/jpeg", "", "null.jpg"},
        {"image/gif", "http://b.example/why.txt", "null.gif"},
        {"image/gif", "/why.html", "/why.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mime);
        context.mime = c.mime;
        FilterInstance instance(&filter, &context);
        instance.apply_action(BlockAction(BlockKind::redirect, c.url));
        EXPECT_EQ(instance.action(), ChainAction::redirected);
        EXPECT_EQ(instance.redirect_url(), c.target);
    }
    FilterInstance disconnecting(&filter, &context);
    disconnecting.apply_action(BlockAction(BlockKind::disconnect, "ignored"));
    EXPECT_EQ(disconnecting.action(), ChainAction::blocked);
    EXPECT_EQ(disconnecting.redirect_url(), "");
}

TEST(FilterInstance, CopiesWhatItNeedsOfItsFilter) {
    test::FakeRequestContext context;
    auto filter = std::make_unique<Filter>(named_filter("Gone", true));
    FilterInstance instance(filter.get(), &context);
    filter.reset();
    EXPECT_EQ(instance.filter_name(), "Gone");
    EXPECT_TRUE(instance.logging());
    const FilterInstance chain(nullptr, nullptr);
    EXPECT_EQ(chain.filter_name(), "");
    EXPECT_TRUE(chain.logging());
}

}  // namespace
}  // namespace kelp
