// Failed logins by address: ten within a minute refuse the address until its minute is over;
// other addresses go on being checked.
#include "engine/access/login_failures.h"

#include <gtest/gtest.h>

namespace kelp {
namespace {

using std::chrono::seconds;

TEST(LoginFailures, TenFailuresWithinAMinuteRefuseTheAddressUntilTheMinuteIsOver) {
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    LoginFailures failures([&] { return now; });
    for (int i = 1; i <= LoginFailures::kLimit; ++i) {
        EXPECT_FALSE(failures.refused("10.0.0.1")) << i;
        EXPECT_EQ(failures.add_failure("10.0.0.1"), i == LoginFailures::kLimit) << "the limit is told once";
        now += seconds(5);
    }
    EXPECT_TRUE(failures.refused("10.0.0.1"));
    EXPECT_FALSE(failures.add_failure("10.0.0.1")) << "failures past the limit are not told again";
    EXPECT_FALSE(failures.refused("10.0.0.2"));
    now += seconds(9);  // 59 s after the first failure
    EXPECT_TRUE(failures.refused("10.0.0.1"));
    now += seconds(1);
    EXPECT_FALSE(failures.refused("10.0.0.1")) << "a new minute begins";
}

TEST(LoginFailures, FailuresSpreadOverMoreThanAMinuteNeverRefuse) {
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    LoginFailures failures([&] { return now; });
    for (int i = 0; i < 3 * LoginFailures::kLimit; ++i) {
        failures.add_failure("10.0.0.1");
        EXPECT_FALSE(failures.refused("10.0.0.1")) << i;
        now += seconds(7);  // nine failures a minute
    }
}

}  // namespace
}  // namespace kelp
