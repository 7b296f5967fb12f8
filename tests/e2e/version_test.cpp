// The built program answers its version on the command line.
#include <gtest/gtest.h>

#include "support/run_program.h"

using kelp::test::run_program;

TEST(ProgramVersion, PrintsProductVersionAndExitsZero) {
    auto result = run_program(KELP_BINARY, {"--version"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find("Kelp 1.7.3"), std::string::npos);
}
