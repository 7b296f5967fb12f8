// The configured users in file order. One list serves the process; the server replaces
// its records between cycles, while no request handler runs, so the handlers read it
// without a lock (only the logged-out flags change while requests are served).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/access/admin_user.h"

namespace kelp {

// The level a check asks for: proxy use, or the administration pages.
inline constexpr int kUserLevel = 0;
inline constexpr int kAdminLevel = 1;

class AdminUsers {
public:
    // Parses the value and appends the record when its name is not empty.
    void add_line(std::string_view text);
    // The records of the values, in order, in place of the present ones.
    void assign(const std::vector<std::string>& lines);
    void clear() { users_.clear(); }
    bool is_empty() const { return users_.empty(); }
    const std::vector<AdminUser>& users() const { return users_; }

    // Without users, true exactly for the user level. Else whether a record has the name
    // (compared exactly), the password and, for the admin level, the admin flag.
    bool check(std::string_view name, std::string_view password, int level) const;
    // The records whose address is the given one (compared exactly): false when there is
    // none or when they carry two different names; else a copy of the first.
    bool find_by_address(std::string_view address, AdminUser& out) const;
    // Whether a record with the name has the address.
    bool has_address(std::string_view name, std::string_view address) const;
    // Flags every record with the name as logged out.
    void set_logged_out(std::string_view name);
    // The logged-out flag of the first record with the name, which is cleared; false
    // when there is no such record.
    bool take_logged_out_flag(std::string_view name);

private:
    std::vector<AdminUser> users_;
};

// The process's users, empty (no authentication) until a configuration is applied.
AdminUsers& admin_users();

}  // namespace kelp
