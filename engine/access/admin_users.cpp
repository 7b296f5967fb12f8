/*
 * Keeps the users in a vector and answers lookups by walking it from the front. Several records
 * may share a name, since nothing removes duplicates, so the order of the lines matters wherever
 * the first match is used.
 */
#include "engine/access/admin_users.h"

namespace kelp {

void AdminUsers::add_line(std::string_view text) {
    AdminUser user;
    if (user.parse(text)) users_.push_back(user);
}

void AdminUsers::assign(const std::vector<std::string>& lines) {
    users_.clear();
    for (const std::string& line : lines) add_line(line);
}

bool AdminUsers::check(std::string_view name, std::string_view password, int level) const {
    if (users_.empty()) return level == kUserLevel;
    bool admitted = false;
    for (const AdminUser& user : users_) {
        // With two records of one name either password works, but the admin level needs the
        // password and the flag in the same record.
        if (user.name() != name) continue;
        // Every record with the name is tried, so the time does not tell which matched.
        if (user.password_matches(password) && (level != kAdminLevel || user.is_admin())) admitted = true;
    }
    return admitted;
}

bool AdminUsers::find_by_address(std::string_view address, AdminUser& out) const {
    // Records without an address store an empty one, which an empty argument would match.
    if (address.empty()) return false;
    const AdminUser* found = nullptr;
    for (const AdminUser& user : users_) {
        if (user.address() != address) continue;
        // Two records of bob at one address give the first; bob and eve there give false, as the
        // address no longer tells one user.
        if (!found)
            found = &user;
        else if (found->name() != user.name())
            return false;
    }
    if (!found) return false;
    out = *found;
    return true;
}

bool AdminUsers::has_address(std::string_view name, std::string_view address) const {
    for (const AdminUser& user : users_) {
        if (user.name() == name && !user.address().empty() && user.address() == address) return true;
    }
    return false;
}

void AdminUsers::set_logged_out(std::string_view name) {
    for (AdminUser& user : users_) {
        if (user.name() == name) user.set_logged_out();
    }
}

bool AdminUsers::take_logged_out_flag(std::string_view name) {
    for (AdminUser& user : users_) {
        if (user.name() == name) return user.take_logged_out_flag();
    }
    return false;
}

AdminUsers& admin_users() {
    // Created by the first call, and only once even if several threads arrive together.
    static AdminUsers users;
    return users;
}

}  // namespace kelp
