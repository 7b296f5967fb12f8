// Failed logins by client address, so that one address cannot try passwords without end:
// after 10 failures within a minute, its further attempts are answered with the challenge
// without a password check until that minute has passed. Other addresses are unaffected.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kelp {

class LoginFailures {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr int kLimit = 10;
    static constexpr std::chrono::seconds kWindow{60};
    // Addresses remembered at most; past it, those whose minute is over are forgotten.
    static constexpr std::size_t kMaxAddresses = 4096;

    // clock: the steady clock when empty.
    explicit LoginFailures(Clock clock = {});

    // Whether the address has failed kLimit times within the minute of its first failure,
    // which has not passed yet.
    bool refused(const std::string& address);
    // Counts a failure; true for the one that reaches the limit.
    bool add_failure(const std::string& address);

private:
    struct Failures {
        std::chrono::steady_clock::time_point first;
        int count = 0;
    };
    // With the lock held: the address's record, started afresh when its minute is over.
    Failures& current(const std::string& address, std::chrono::steady_clock::time_point now);

    Clock clock_;
    std::mutex lock_;
    std::unordered_map<std::string, Failures> failures_;
};

}  // namespace kelp
