// One configured user of the proxy, read from a "user" value of the main configuration:
// name[:password[:flags[:address]]].
#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace kelp {

class AdminUser {
public:
    AdminUser() = default;
    AdminUser(const AdminUser& other);
    AdminUser& operator=(const AdminUser& other);

    // Reads one "user" value: the name trimmed and lower-cased, the password up to the
    // next ':' (so it cannot hold one), then the flags ("a" in any case makes an
    // administrator) and the rest as the address (which may hold ':'). Every part is
    // trimmed. True when the name is not empty.
    bool parse(std::string_view text);
    // Back to the empty record.
    void clear();

    const std::string& name() const { return name_; }
    bool has_password() const { return has_password_; }
    bool is_admin() const { return admin_; }
    const std::string& address() const { return address_; }

    // Whether the password is the configured one; a user without password matches only
    // the empty password. The password is kept as a salted digest, compared in time that
    // does not depend on where the texts differ.
    bool password_matches(std::string_view password) const;

    // Set by the logout page; the next check with this name takes it.
    void set_logged_out() { logged_out_.store(true, std::memory_order_relaxed); }
    // The flag, cleared.
    bool take_logged_out_flag() { return logged_out_.exchange(false, std::memory_order_relaxed); }
    bool is_logged_out() const { return logged_out_.load(std::memory_order_relaxed); }

private:
    std::string digest_of(std::string_view password) const;

    std::string name_;
    std::string salt_;
    std::string password_digest_;
    bool has_password_ = false;
    bool admin_ = false;
    std::string address_;
    // Written by one handler's logout while others read it.
    std::atomic<bool> logged_out_{false};
};

}  // namespace kelp
