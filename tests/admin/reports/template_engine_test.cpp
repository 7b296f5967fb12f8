// The template engine over real memory streams: directives, references and loops, with an
// engine that repeats a block a given number of times and one that knows a few variables.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "admin/reports/template_engine.h"
#include "foundation/streams/memory_stream.h"

namespace kelp {
namespace {

// Knows the names of its table; runs each loop's block times times; its clock stands at 9:05 on
// 3 February 2007.
class TestEngine : public TemplateEngine {
public:
    std::map<std::string, std::string> values;
    int times = 0;
    int begun = 0;

protected:
    bool resolve_variable(const std::string& name, std::string& value) override {
        const auto found = values.find(name);
        if (found == values.end()) return TemplateEngine::resolve_variable(name, value);
        value = found->second;
        return true;
    }
    bool begin_loop(const std::string& argument) override {
        ++begun;
        left_[argument] = times;
        values["arg"] = argument;
        return left_[argument]-- > 0;
    }
    bool next_loop_iteration(LoopFrame& frame) override { return left_[frame.argument]-- > 0; }
    DateTime current_time() const override {
        DateTime time;
        time.set(2007, 2, 3, 9, 5, 0);
        return time;
    }

private:
    std::map<std::string, int> left_;  // rounds left, by loop argument
};

std::string run(TemplateEngine& engine, const std::string& text) {
    MemoryStream input;
    input.write(text.data(), text.size());
    input.seek(0, 0);
    MemoryStream output;
    EXPECT_TRUE(engine.run(input, output));
    return output.text();
}

TEST(TemplateDirective, NameIsLowerCasedAndArgumentIsTheFirstWord) {
    std::string name, argument;
    ASSERT_TRUE(TemplateEngine::parse_directive("  @@LOOP rows extra", name, argument));
    EXPECT_EQ(name, "loop");
    EXPECT_EQ(argument, "rows");
    ASSERT_TRUE(TemplateEngine::parse_directive("@@end", name, argument));
    EXPECT_EQ(name, "end");
    EXPECT_EQ(argument, "");
    ASSERT_TRUE(TemplateEngine::parse_directive("@@in-clude", name, argument));
    EXPECT_EQ(name, "in");  // a hyphen ends the name
    for (const char* line : {"@@-loop", "@@", "@loop", "x @@loop", "@@1"})
        EXPECT_FALSE(TemplateEngine::parse_directive(line, name, argument)) << line;
}

TEST(TemplateVariables, ReferencesAreFoundOnlyWhenClosed) {
    struct Case {
        const char* line;
        std::size_t position;  // npos: none
        const char* name;
    };
    const Case cases[] = {
        {"a @Host@ b", 2, "host"},
        {"@@x@ then @y@", 10, "y"},      // two at-signs, a letter and one at-sign hold none
        {"mail me@home or @down-7@", 16, "down-7"},
        {"@open and never closed", std::string::npos, ""},
        {"@1@ no letter", std::string::npos, ""},
    };
    for (const Case& c : cases) {
        std::size_t position = 0, length = 0;
        std::string name;
        const bool found = TemplateEngine::find_variable(c.line, position, name, length);
        EXPECT_EQ(found, c.position != std::string::npos) << c.line;
        if (found) {
            EXPECT_EQ(position, c.position) << c.line;
            EXPECT_EQ(name, c.name) << c.line;
            EXPECT_EQ(length, name.size() + 2) << c.line;
        }
    }
}

TEST(TemplateEngineRun, SubstitutesKnownNamesOnceAndKeepsUnknownOnes) {
    TestEngine engine;
    engine.values["host"] = "example.com @host@";
    EXPECT_EQ(run(engine, "@HOST@ and @nobody@\n@date@ @time@|@date-ymd@|@time-hm@\r\nlast"),
              "example.com @host@ and @nobody@\r\n2007-02-03  9:05|2007-02-03| 9:05\r\nlast\r\n");
}

TEST(TemplateEngineRun, TheBaseEngineSkipsEveryLoopWithItsNestedBlocks) {
    struct Base : TemplateEngine {};
    Base engine;
    EXPECT_EQ(run(engine, "a\n@@loop x\nb\n@@loop y\nc\n@@end\nd\n@@end\ne\n@@include f\n@@other\n@@end\nf\n"),
              "a\r\ne\r\nf\r\n");
}

TEST(TemplateEngineRun, ALoopRepeatsByReadingItsLinesAgain) {
    TestEngine engine;
    engine.times = 3;
    EXPECT_EQ(run(engine, "top\r\n@@loop rows\r\nrow @arg@\r\n@@end\r\nbottom"),
              "top\r\nrow rows\r\nrow rows\r\nrow rows\r\nbottom\r\n");
    // A loop inside a skipped one is still begun, and stays skipped.
    TestEngine skipped;
    skipped.times = 0;
    EXPECT_EQ(run(skipped, "@@loop a\n@@loop b\nx\n@@end\n@@end\ny"), "y\r\n");
    EXPECT_EQ(skipped.begun, 2);
    // A nested loop runs within each round of the outer one.
    TestEngine nested;
    nested.times = 2;
    EXPECT_EQ(run(nested, "@@loop a\n[\n@@loop b\ni\n@@end\n]\n@@end\n"), "[\r\ni\r\ni\r\n]\r\n[\r\ni\r\ni\r\n]\r\n");
}

}  // namespace
}  // namespace kelp
