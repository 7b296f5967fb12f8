// Floods of identical ERROR lines: the first is written, the repeats are counted and written
// with their count at most every 10 s, also when they stop.
#include "foundation/log/repeated_errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kelp {
namespace {

using std::chrono::seconds;

class RepeatedErrorsTest : public ::testing::Test {
protected:
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    std::vector<std::string> written;
    RepeatedErrors errors{[this](const std::string& line) { written.push_back(line); }, [this] { return now; }};
};

TEST_F(RepeatedErrorsTest, TheFirstLineIsWrittenAndRepeatsAsACountEveryTenSeconds) {
    for (int i = 0; i < 500; ++i) {
        errors.log("Overloaded");
        errors.log("Login failed from 10.0.0.1");
        now += std::chrono::milliseconds(50);  // 25 s in all
    }
    EXPECT_EQ(written, (std::vector<std::string>{
                           "Overloaded",
                           "Login failed from 10.0.0.1",
                           "Overloaded (repeated 200 times)",
                           "Login failed from 10.0.0.1 (repeated 200 times)",
                           "Overloaded (repeated 200 times)",
                           "Login failed from 10.0.0.1 (repeated 200 times)",
                       }));
    written.clear();
    // The flood stops: what was counted since is written once its interval is over.
    errors.flush_due();
    EXPECT_TRUE(written.empty());
    now += seconds(10);
    errors.flush_due();
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"Login failed from 10.0.0.1 (repeated 99 times)",
                                                 "Overloaded (repeated 99 times)"}));
    written.clear();
    // Quiet for an interval: the text is forgotten and written plainly when it comes back.
    now += seconds(10);
    errors.flush_due();
    errors.log("Overloaded");
    EXPECT_EQ(written, std::vector<std::string>{"Overloaded"});
}

TEST_F(RepeatedErrorsTest, ALineAfterAQuietIntervalIsWrittenPlainly) {
    errors.log("Denied access to 10.0.0.1");
    now += seconds(11);
    errors.log("Denied access to 10.0.0.1");
    EXPECT_EQ(written, (std::vector<std::string>(2, "Denied access to 10.0.0.1")));
}

}  // namespace
}  // namespace kelp
