// The diagnostic run of the built program writes its lines into "test.log" beside it.
#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

TEST(DiagnosticLog, ThreadLinesGoToTheTestLogBesideTheProgram) {
    test::ScratchDirectory scratch;
    const std::string program = scratch.file("kelp");
    std::filesystem::copy_file(KELP_BINARY, program);
    const test::ProgramResult result = test::run_program(program, {"--simulate-crash"}, "/");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    const std::string text = test::read_file(scratch.file("test.log"));
    const std::string stamp = R"(\d{4}-\d\d-\d\d [ 12]\d:\d\d:\d\d (\d+) DEBUG: )";
    const std::regex shape(stamp + "About to throw\r\n" + stamp + "Done\r\n");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(text, parts, shape)) << text;
    EXPECT_EQ(parts[1].str(), parts[2].str());  // both from the one thread
}

}  // namespace
}  // namespace kelp
