/*
 * Counts failed logins per address in a window that starts at the first failure and is not
 * extended by later ones. Both public methods take the lock and then read the count through
 * current, which restarts a record whose window is over.
 */
#include "engine/access/login_failures.h"

namespace kelp {

LoginFailures::LoginFailures(Clock clock) : clock_(std::move(clock)) {
    if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

LoginFailures::Failures& LoginFailures::current(const std::string& address,
                                                std::chrono::steady_clock::time_point now) {
    auto found = failures_.find(address);
    if (found == failures_.end()) {
        if (failures_.size() >= kMaxAddresses)
            std::erase_if(failures_, [&](const auto& entry) { return now - entry.second.first >= kWindow; });
        found = failures_.emplace(address, Failures{now, 0}).first;
    } else if (now - found->second.first >= kWindow) {
        found->second = Failures{now, 0};
    }
    return found->second;
}

bool LoginFailures::refused(const std::string& address) {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = failures_.find(address);
    // Looked up first, because current would insert a record for an address that has not failed.
    if (found == failures_.end()) return false;
    return current(address, clock_()).count >= kLimit;
}

bool LoginFailures::add_failure(const std::string& address) {
    std::lock_guard<std::mutex> hold(lock_);
    Failures& failures = current(address, clock_());
    // Equality makes the answer true once per window: at the 10th failure, not at the 11th.
    return ++failures.count == kLimit;
}

}  // namespace kelp
