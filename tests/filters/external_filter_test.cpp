// The External Filter: which responses qualify (a command, a text Content-Type, the scope),
// its one setting read, written and shown in its form, and the qualifying filters of a list
// joined as one pipeline in list order that changes the page.
#include "filters/external_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "filtering/chains/external_filter_chain.h"
#include "filtering/manager/filter_chain_factory.h"
#include "filtering/manager/filter_manager.h"
#include "foundation/streams/memory_stream.h"
#include "support/fake_request_context.h"
#include "support/filter_pages.h"
#include "support/filters_file.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

using test::FakeRequestContext;

// Filters are loaded from section text, or from a settings file in the last test, and asked for an
// instance against a made-up request context. That context's address and response type decide
// whether an instance comes back, and the instance carries the command and the filter's name. A
// chain then joins the commands of the instances into one shell line and runs the body through it,
// so the last test needs sed and tr on the machine.
ExternalFilter loaded(const std::string& section) {
    ExternalFilter filter;
    test::load_section_text(filter, section);
    return filter;
}

TEST(ExternalFilter, QualifiesForTextResponsesInItsScopeWithACommand) {
    const ExternalFilter filter =
        loaded("name = Upper\r\nenabled = true\r\ninclude = www.example.com\r\ncommand = tr a-z A-Z\r\n");
    // The type must begin with text/, in either case of letters and with parameters allowed. An
    // empty type and application/xhtml+xml do not qualify, and the last row fails by its host
    // alone.
    struct Case {
        const char* url;
        const char* content_type;
        bool made;
    } cases[] = {
        {"http://www.example.com/page", "Text/HTML", true},
        {"http://www.example.com/notes.txt", "text/plain; charset=utf-8", true},
        {"http://www.example.com/logo.gif", "image/gif", false},
        {"http://www.example.com/page", "", false},
        {"http://www.example.com/page", "application/xhtml+xml", false},
        {"http://other.example.org/page", "text/html", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " " + c.content_type);
        FakeRequestContext context(c.url);
        context.response_type = c.content_type;
        const std::unique_ptr<ExternalFilterInstance> instance = filter.create_external_instance(context);
        // An assertion that ends the test, because a wrong answer here would leave nothing sound
        // to compare in the lines below.
        ASSERT_EQ(instance != nullptr, c.made);
        if (instance) {
            EXPECT_EQ(instance->command(), "tr a-z A-Z");
            EXPECT_EQ(instance->filter_name(), "Upper");
        }
    }

    // Without a command nothing qualifies, whatever the scope.
    FakeRequestContext context("http://www.example.com/page");
    context.response_type = "text/html";
    const ExternalFilter empty = loaded("enabled = true\r\ninclude = *\r\ncommand = \r\n");
    EXPECT_EQ(empty.create_external_instance(context), nullptr);
    // A filter that never loaded settings has an empty command, as one with an empty command line
    // has.
    EXPECT_EQ(ExternalFilter().create_external_instance(context), nullptr);
    // The other factories make nothing.
    EXPECT_EQ(filter.create_raw_instance(context), nullptr);
}

TEST(ExternalFilter, TheCommandIsReadWrittenAndShown) {
    const ExternalFilter filter = loaded("name = Sed\r\ncommand = sed -e 's/a/b/' | tr x y\r\nother = 1\r\n");
    // The value runs to the end of its line, so quotes, slashes and the pipe sign come through
    // untouched.
    EXPECT_EQ(filter.command(), "sed -e 's/a/b/' | tr x y");
    EXPECT_NE(test::written_settings(filter).find("\r\ncommand = sed -e 's/a/b/' | tr x y\r\n"), std::string::npos);
    // A setting the filter does not know is dropped on reading and does not come back on writing,
    // while an empty command is still written as a line of its own.
    EXPECT_EQ(test::written_settings(filter).find("other"), std::string::npos);
    EXPECT_NE(test::written_settings(loaded("name = Empty\r\n")).find("\r\ncommand = \r\n"), std::string::npos);

    const std::string form = loaded("command = sed \"s/<b>/&/\"\r\n").settings_form();
    EXPECT_NE(form.find("Command line"), std::string::npos);
    EXPECT_NE(form.find("name=\"command\""), std::string::npos);
    // The command stands inside a quoted attribute, so quotes, angle brackets and ampersands are
    // written as entities. Left as they are, the first quote in the command would end the value.
    EXPECT_NE(form.find("value=\"sed &quot;s/&lt;b&gt;/&amp;/&quot;\""), std::string::npos);
    EXPECT_EQ(form.find("<b>"), std::string::npos);
    EXPECT_TRUE(form.ends_with("<br>\r\n"));

    std::unique_ptr<Filter> copy = filter.clone();
    EXPECT_EQ(static_cast<ExternalFilter&>(*copy).command(), filter.command());
    // Only the copy is reset, after its command has been compared with the original's.
    copy->reset();
    EXPECT_EQ(static_cast<ExternalFilter&>(*copy).command(), "");
}

TEST(ExternalFilter, QualifyingFiltersRunAsOnePipelineInListOrder) {
    test::ScratchDirectory scratch;
    test::FiltersFile file;
    file.section("External Filter").line("name", "Dog").line("enabled", "true").line("include", "*")
        .line("command", "sed s/cat/dog/");
    file.section("External Filter").line("name", "Images only").line("enabled", "true")
        .line("include", "images.example.com").line("command", "rev");
    file.section("External Filter").line("name", "Upper").line("enabled", "true").line("include", "*")
        .line("command", "tr a-z A-Z");
    const std::string path = scratch.file("filters.cfg");
    ASSERT_TRUE(file.write(path));
    FilterManager manager;
    // This manager is the test's own, so the type has to be made known to it before load() meets
    // sections of that name.
    manager.add_type("External Filter", ExternalFilter::create);
    manager.load(path);
    FilterChainFactory chains(manager);

    FakeRequestContext context("http://www.example.com/page.html");
    context.response_type = "text/html";
    MemoryStream body("<p>a cat</p>");
    const std::unique_ptr<BodyChain> chain = chains.external_chain(context, body);
    auto& external = static_cast<ExternalFilterChain&>(*chain);
    // Two of the three: the filter for images.example.com is out of scope for this page and leaves
    // no gap in the pipeline.
    EXPECT_EQ(external.member_count(), 2u);
    EXPECT_EQ(external.command_line("in", "out"), "sed s/cat/dog/ < 'in' | tr a-z A-Z > 'out'");
    // The result depends on the order. With sed first, "a cat" becomes "a dog" and then "A DOG";
    // with tr first, sed would find no small "cat" and the page would read "A CAT".
    EXPECT_EQ(test::body_through(*chain), "<P>A DOG</P>");
}

}  // namespace
}  // namespace kelp
