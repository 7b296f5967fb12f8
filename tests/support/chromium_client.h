// Headless Chromium run as a child process with a proxy, the browser of the end-to-end
// tests: every request goes through the proxy, loopback addresses too, and no name outside
// loopback resolves, so the browser's own background requests never leave the machine.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.h"

namespace kelp::test {

inline constexpr const char* kChromiumProgram = "/usr/bin/chromium";

bool chromium_installed();

// Skips the test (or the fixture's tests, from SetUp) where no headless Chromium is at hand.
#define KELP_SKIP_WITHOUT_CHROMIUM()                                                         \
    do {                                                                                       \
        if (!::kelp::test::chromium_installed())                                               \
            GTEST_SKIP() << "chromium is not installed (Debian package chromium; `make deps` " \
                            "as root installs it)";                                            \
    } while (false)

// Runs "chromium --headless" with `proxy` ("127.0.0.1:port") as its HTTP proxy, a fresh
// profile in `profile_dir`, then `args` (e.g. "--dump-dom", URL). The browser stops loading
// after 30 s and the whole process group is killed after 60 s.
ProgramResult run_chromium(const std::string& proxy, const std::string& profile_dir,
                           const std::vector<std::string>& args);

}  // namespace kelp::test
