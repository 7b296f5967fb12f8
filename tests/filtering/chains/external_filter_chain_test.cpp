// The external-program chain with real shells and programs: the commands of its members as
// one pipeline over the saved body, the output served when the pipeline ends in time with
// exit code 0, and the body unchanged when the pipeline fails, hangs, writes without end or
// the body is longer than the budget; the temporary files go with the chain.
#include "filtering/chains/external_filter_chain.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/files/files.h"
#include "foundation/streams/memory_stream.h"
#include "support/capture_log.h"
#include "support/filter_pages.h"

namespace kelp {
namespace {

using test::body_through;

class CommandInstance : public ExternalFilterInstance {
public:
    explicit CommandInstance(std::string command)
        : ExternalFilterInstance(nullptr, nullptr), command_(std::move(command)) {}
    std::string command() const override { return command_; }

private:
    std::string command_;
};

void add_commands(ExternalFilterChain& chain, const std::vector<std::string>& commands) {
    for (const std::string& command : commands) chain.append(std::make_unique<CommandInstance>(command));
}

std::size_t temporary_entries() {
    std::size_t count = 0;
    std::error_code ignored;
    for (auto it = std::filesystem::directory_iterator(temp_directory(), ignored);
         it != std::filesystem::directory_iterator(); it.increment(ignored))
        ++count;
    return count;
}

bool logged_containing(const test::LogCapture& log, const std::string& part) {
    for (const std::string& line : log.lines())
        if (line.find(part) != std::string::npos) return true;
    return false;
}

TEST(ExternalFilterChain, CommandLineJoinsTheMembersInOrderWithQuotedFileNames) {
    ExternalFilterChain chain;
    EXPECT_EQ(chain.command_line("/tmp/in", "/tmp/out"), "");
    add_commands(chain, {"c1", "c2 -x", "c3"});
    EXPECT_EQ(chain.command_line("/tmp/in", "/tmp/out"), "c1 < '/tmp/in' | c2 -x | c3 > '/tmp/out'");
    // Whatever a temporary directory's name holds stays one word of the shell's.
    EXPECT_EQ(chain.command_line("/t m'p/$(x)", "o`u`t"), "c1 < '/t m'\\''p/$(x)' | c2 -x | c3 > 'o`u`t'");
}

TEST(ExternalFilterChain, ThePipelinesOutputOrTheBodyUnchanged) {
    const std::string page = "<p>The cat sat on the mat.</p>\n";
    struct Case {
        const char* name;
        std::vector<std::string> commands;
        std::string expected;
        std::string logged;  // a part of the ERROR line, or "" when nothing goes wrong
    } cases[] = {
        {"one program", {"sed s/cat/dog/"}, "<p>The dog sat on the mat.</p>\n", ""},
        {"a pipeline in list order", {"sed s/cat/dog/", "tr a-z A-Z"}, "<P>THE DOG SAT ON THE MAT.</P>\n", ""},
        {"exit 0 without output", {"true"}, "", ""},
        // The first part reads the shell's own input, which ends at once.
        {"a part outside the redirections", {"cat > /dev/null; sed s/cat/dog/"},
         "<p>The dog sat on the mat.</p>\n", ""},
        {"a failing program", {"sed s/cat/dog/", "sh -c 'cat; exit 3'"}, page,
         "Process terminated with error code 3: sed s/cat/dog/ < "},
        {"a missing program", {"no-such-program-here"}, page, "Process terminated with error code 127: "},
        {"a program that hangs", {"sleep 60"}, page, "Process execution timeout, killed: sleep 60 < "},
        {"a program that writes without end", {"yes"}, page, "Process terminated with error code "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        const std::size_t before = temporary_entries();
        {
            MemoryStream body(page);
            ExternalFilterChain chain;
            chain.set_input(&body);
            add_commands(chain, c.commands);
            // A short time only for the program that hangs, so that a loaded machine does not
            // end the others; a small budget, so that the endless writer is ended soon.
            const bool hangs = c.commands.front().starts_with("sleep");
            chain.set_limits(hangs ? 1000 : 60000, 64 * 1024);
            EXPECT_TRUE(chain.changes_body());
            EXPECT_EQ(body_through(chain), c.expected);
            EXPECT_EQ(temporary_entries(), before + 2) << "the input and the output file";
        }
        EXPECT_EQ(temporary_entries(), before) << "both temporary files go with the chain";
        if (c.logged.empty()) {
            EXPECT_FALSE(logged_containing(log, "ERROR"));
        } else {
            EXPECT_TRUE(logged_containing(log, c.logged));
        }
    }
}

TEST(ExternalFilterChain, ABodyLongerThanTheBudgetPassesWholeWithoutThePrograms) {
    test::LogCapture log;
    // Cut inside a read of the saving loop and just after the budget.
    for (const std::size_t length : {std::size_t(10000), std::size_t(4097), std::size_t(4096)}) {
        SCOPED_TRACE(length);
        std::string body_text;
        for (std::size_t i = 0; i < length; ++i) body_text += static_cast<char>('a' + i % 26);
        MemoryStream body(body_text);
        ExternalFilterChain chain;
        chain.set_input(&body);
        add_commands(chain, {"tr a-z A-Z"});
        chain.set_limits(60000, 4096);
        std::string expected = body_text;
        if (length <= 4096)
            for (char& c : expected) c = static_cast<char>(c - 'a' + 'A');
        EXPECT_EQ(body_through(chain), expected);
    }
    EXPECT_TRUE(
        logged_containing(log, "Body longer than 4096 bytes passed without external programs: tr a-z A-Z"));
}

TEST(ExternalFilterChain, WithoutMembersTheBodyPassesAndNoFileIsMade) {
    const std::size_t before = temporary_entries();
    MemoryStream body("plain body");
    ExternalFilterChain chain;
    chain.set_input(&body);
    EXPECT_FALSE(chain.changes_body());
    EXPECT_EQ(body_through(chain), "plain body");
    EXPECT_EQ(temporary_entries(), before);
}

}  // namespace
}  // namespace kelp
