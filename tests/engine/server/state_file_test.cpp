// The state file across runs: a first start, a run that never wrote its end, two starts
// with the same configuration, and the checksum that decides whether the caches reset.
#include "engine/server/state_file.h"

#include <gtest/gtest.h>

#include "foundation/files/files.h"
#include "support/capture_log.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

using test::read_file;

bool logged(const test::LogCapture& log, const std::string& text) { return log.has_line_ending(text); }

TEST(StateFile, ChecksumIsTheSumWithTheTopBitCleared) {
    EXPECT_EQ(configuration_checksum(true, 10, 20, 30), 61u);
    EXPECT_EQ(configuration_checksum(false, 10, 20, 30), 60u);
    EXPECT_EQ(configuration_checksum(true, 0xFFFFFFFFu, 1, 0x80000000u), 1u) << "32-bit wrap, top bit off";
}

TEST(StateFile, ARunWritesItsIdAndTheNextStartKnowsItEnded) {
    test::ScratchDirectory dir;
    StateFile state(dir.path().string() + "/");
    {
        test::LogCapture log;
        EXPECT_TRUE(state.load(61)) << "a first start has no checksum yet";
        EXPECT_FALSE(logged(log, "Previous run terminated abnormally"));
        EXPECT_TRUE(logged(log, "INFO: Filters configuration changed"));
    }
    const std::string running = read_file(state.path());
    EXPECT_NE(running.find("pid=" + current_process_id_text() + "\r\n"), std::string::npos) << running;
    EXPECT_NE(running.find("started="), std::string::npos);
    EXPECT_NE(running.find("filters_checksum=61\r\n"), std::string::npos);

    ASSERT_TRUE(state.save(61));
    const std::string ended = read_file(state.path());
    EXPECT_NE(ended.find("pid=\r\n"), std::string::npos) << ended;
    EXPECT_NE(ended.find("stopped="), std::string::npos);
    EXPECT_EQ(ended.find("started="), std::string::npos);

    test::LogCapture log;
    EXPECT_FALSE(state.load(61)) << "an unchanged configuration";
    EXPECT_FALSE(logged(log, "Previous run terminated abnormally"));
    EXPECT_FALSE(logged(log, "Filters configuration changed"));
}

TEST(StateFile, ARunThatNeverEndedIsReported) {
    test::ScratchDirectory dir;
    StateFile state(dir.path().string() + "/");
    state.load(7);
    // No save: the process was killed.
    test::LogCapture log;
    EXPECT_TRUE(state.load(8)) << "turning filtering off changes the sum by one";
    EXPECT_TRUE(logged(log, "ERROR: Previous run terminated abnormally"));
    EXPECT_TRUE(logged(log, "INFO: Filters configuration changed"));
    EXPECT_EQ(read_file(state.path()).find("stopped="), std::string::npos);
}

}  // namespace
}  // namespace kelp
