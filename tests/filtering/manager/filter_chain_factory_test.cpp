// The chain builders: which configured filters join a transaction's chains and in what
// order, the unique rule, the built-in first members, and chains that outlive an edit or a
// reload of the list they were built from.
#include "filtering/manager/filter_chain_factory.h"

#include <gtest/gtest.h>

#include <string>

#include "filtering/chains/http_filter_chain.h"
#include "support/capture_log.h"
#include "support/fake_request_context.h"
#include "support/filter_pages.h"
#include "support/filters_file.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

using test::FakeRequestContext;
using test::FiltersFile;

// Adds its filter's name to the request's "X-Members"; it reads the name from the filter
// itself when the request is processed, which the chain's snapshot keeps alive.
class NamingMember : public HttpRequestFilterInstance {
public:
    NamingMember(const Filter& filter, RequestContext& context)
        : HttpRequestFilterInstance(&filter, &context), filter_(filter) {}
    void process(HttpRequest& request) override {
        // The names are joined by commas in the order in which the chain calls its members, so the
        // header records both who joined and in what order.
        const std::string members = request.header("X-Members");
        request.set_header("X-Members", members.empty() ? filter_.name() : members + "," + filter_.name());
    }

private:
    // Deliberately not a copy of the name: with a copy, AChainOutlivesTheListItWasBuiltFrom would
    // pass even if the chain did not keep the filter alive.
    const Filter& filter_;
};

// A filter with an instance for every kind of content where its scope applies.
class ProbeFilter : public Filter {
public:
    static std::unique_ptr<Filter> create() { return std::make_unique<ProbeFilter>(); }
    std::string_view type_name() const override { return "Probe"; }
    std::unique_ptr<Filter> clone() const override { return std::make_unique<ProbeFilter>(*this); }
    std::unique_ptr<HttpRequestFilterInstance> create_request_instance(
        RequestContext& context) const override {
        // Null means that the filter takes no part in this request. For a unique filter it also
        // leaves the place free for the next one of its type.
        if (!scope().applies(context.request_url())) return nullptr;
        return std::make_unique<NamingMember>(*this, context);
    }
    // The plain base instance passes its content on unchanged, so the tests can compare output
    // with input while a filter is in the chain.
    std::unique_ptr<HtmlFilterInstance> create_html_instance(RequestContext& context) const override {
        if (!scope().applies(context.request_url())) return nullptr;
        return std::make_unique<HtmlFilterInstance>(this, &context);
    }
    std::unique_ptr<RawFilterInstance> create_raw_instance(RequestContext& context) const override {
        if (!scope().applies(context.request_url())) return nullptr;
        return std::make_unique<RawFilterInstance>(this, &context);
    }
};

class UniqueProbeFilter : public ProbeFilter {
public:
    // Set in the constructor, so that filters made by create are unique without a line in the
    // file.
    UniqueProbeFilter() { set_unique(true); }
    static std::unique_ptr<Filter> create() { return std::make_unique<UniqueProbeFilter>(); }
    std::string_view type_name() const override { return "Unique Probe"; }
    // Overridden again because the inherited clone would make a plain ProbeFilter, and the copy
    // would report the wrong type name.
    std::unique_ptr<Filter> clone() const override { return std::make_unique<UniqueProbeFilter>(*this); }
};

class FilterChainFactoryTest : public ::testing::Test {
protected:
    FilterChainFactoryTest() {
        // The types must be known before a file is loaded, since its sections name them.
        manager.add_type("Probe", ProbeFilter::create);
        manager.add_type("Unique Probe", UniqueProbeFilter::create);
    }
    // Loads sections of (type, name, further lines), all enabled.
    void load(FiltersFile file) {
        // A failure here ends only this function, not the test that called it.
        ASSERT_TRUE(file.write(path));
        manager.load(path);
    }
    // The names of the request chain's members, in order.
    std::string members(RequestContext& context) {
        // The chain is built anew on each call and so reflects the manager's current list. An
        // empty result means that no member joined.
        const std::unique_ptr<RequestHeaderChain> chain = chains.request_chain(context);
        HttpRequest request;
        chain->process(request);
        return request.header("X-Members");
    }

    // The order of these members matters: path needs the directory, and chains refers to the
    // manager, which must be built before it and destroyed after it.
    test::ScratchDirectory scratch;
    std::string path = scratch.file("filters.cfg");
    FilterManager manager;
    FilterChainFactory chains{manager};
};

// Returns the file, so that a test can add further lines to the section just written.
FiltersFile& probe(FiltersFile& file, const char* type, const char* name) {
    return file.section(type).line("name", name).line("enabled", "true").line("include", "*");
}

TEST_F(FilterChainFactoryTest, EnabledActiveFiltersForTheUserJoinInListOrder) {
    static const char* const days[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
    DateTime now;
    now.now();
    FiltersFile file;
    probe(file, "Probe", "first");
    // Written without probe, which would add the "enabled" line. Lacking that line, the filter
    // stays out.
    file.section("Probe").line("name", "disabled").line("include", "*");
    // User names are compared without regard to case: "Bob" here shuts out the user "bob".
    probe(file, "Probe", "not for bob").line("exclude_users", "Bob");
    probe(file, "Probe", "only for bob").line("users", "bob");
    // Two days ahead, modulo 7: on a Friday, day 5, this picks index 0, "sun". Tomorrow's name
    // would make the filter active if midnight passed during the test.
    probe(file, "Probe", "asleep").line("time", days[(now.day_of_week() + 2) % 7]);
    // This one is enabled and awake, but its scope does not cover the request's host, so it
    // creates no instance.
    probe(file, "Probe", "elsewhere").line("include", "other.example").line("exclude", "*");
    probe(file, "Probe", "last");
    load(file);

    test::LogCapture log;
    FakeRequestContext bob("http://www.example.com/", "bob");
    EXPECT_EQ(members(bob), "first,only for bob,last");
    FakeRequestContext anyone("http://www.example.com/", "alice");
    EXPECT_EQ(members(anyone), "first,not for bob,last");
    EXPECT_TRUE(log.has_line_ending("DEBUG: Matching HTTP request filter: \"only for bob\""));
    // A request without a user matches no user list: the filter limited to bob stays out, and the
    // one that excludes him joins.
    FakeRequestContext nobody("http://www.example.com/");
    EXPECT_EQ(members(nobody), "first,not for bob,last");
}

// What counts is an instance made, not a filter seen. For example.com "narrow" makes one, and both
// later unique filters are skipped. For example.org it returns null, so "wide" joins and only
// "wider" is skipped. "plain" is not unique and joins both times.
TEST_F(FilterChainFactoryTest, OnlyTheFirstUniqueFilterThatAppliesJoins) {
    FiltersFile file;
    probe(file, "Unique Probe", "narrow").line("exclude", "*.example.org");
    probe(file, "Probe", "plain");
    probe(file, "Unique Probe", "wide");
    probe(file, "Unique Probe", "wider");
    load(file);
    test::LogCapture log;
    FakeRequestContext com("http://www.example.com/");
    EXPECT_EQ(members(com), "narrow,plain");
    EXPECT_TRUE(log.has_line_ending(
        "DEBUG: Unique factory of type \"Unique Probe\" already created a filter, skipping"));
    FakeRequestContext org("http://www.example.org/");
    EXPECT_EQ(members(org), "plain,wide") << "the first one made nothing for this request";
}

TEST_F(FilterChainFactoryTest, BuiltInMembersComeFirstAndPassEverything) {
    FakeRequestContext context("http://www.example.com/page.html");
    // No filters: the request chain is empty, the others hold their built-in member.
    EXPECT_TRUE(chains.request_chain(context)->empty());
    EXPECT_FALSE(chains.response_chain(context)->empty());
    // A comment, an attribute, text and a script with a bare "<" must all come out byte for byte
    // after passing through the page chain.
    const std::string page = "<html><!-- x --><p a=\"1\">Text</p><script>1 < 2</script>";
    EXPECT_EQ(test::page_through(chains, context, page), page);
    const std::string body(50000, 'z');
    MemoryStream input(body);
    const std::unique_ptr<BodyChain> raw = chains.raw_chain(context, input);
    // The chain has a member, yet it reports that the body stays as it is.
    EXPECT_FALSE(raw->changes_body());
    EXPECT_EQ(test::body_through(*raw), body);
    MemoryStream request_body("form=1");
    EXPECT_EQ(test::body_through(*chains.raw_request_chain(context, request_body)), "form=1");
    MemoryStream external_body("as it is");
    const std::unique_ptr<BodyChain> external = chains.external_chain(context, external_body);
    EXPECT_FALSE(external->changes_body());
    EXPECT_EQ(test::body_through(*external), "as it is");

    FiltersFile file;
    probe(file, "Probe", "p");
    load(file);
    EXPECT_EQ(test::page_through(chains, context, page), page);
    // A new stream, because the first one has already been read.
    MemoryStream again(body);
    EXPECT_EQ(test::body_through(*chains.raw_chain(context, again)), body);
}

TEST_F(FilterChainFactoryTest, AChainOutlivesTheListItWasBuiltFrom) {
    FiltersFile file;
    probe(file, "Probe", "kept");
    load(file);
    FakeRequestContext context;
    // Built before the edit and the reload, but processed only after both.
    const std::unique_ptr<RequestHeaderChain> chain = chains.request_chain(context);
    ParameterList rename;
    rename.set("name", "kept");
    rename.set("new_name", "renamed");
    // The form finds the filter by "name" and gives it "new_name", so the manager's own list now
    // says "renamed".
    ASSERT_TRUE(manager.apply_form(rename));
    // Loading a file that does not exist leaves the manager with no filters, as the last check
    // shows.
    manager.load(scratch.file("missing.cfg"));
    HttpRequest request;
    // Only now does the member read its filter's name, through the reference it holds.
    chain->process(request);
    EXPECT_EQ(request.header("X-Members"), "kept") << "the settings the chain was built with";
    // A chain built now comes from the emptied list and has no members.
    EXPECT_EQ(members(context), "");
}

}  // namespace
}  // namespace kelp
