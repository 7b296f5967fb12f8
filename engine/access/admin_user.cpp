/*
 * Turns a configured text into a user record and checks passwords against it. parse() resets the
 * record, splits the text at up to three colons and keeps a digest instead of the password;
 * password_matches() computes the digest again with the stored salt and compares the two. The
 * logged-out flag is atomic, but the other fields are plain and must not be parsed or assigned
 * while another thread reads them.
 */
#include "engine/access/admin_user.h"

#include "foundation/security/secrets.h"
#include "foundation/security/sha256.h"
#include "foundation/text/strings.h"

namespace kelp {

namespace {

constexpr std::size_t kSaltBytes = 16;

// Splits at the first ':': before it into head (trimmed), after it into rest
// (trimmed). False, with head the whole text trimmed, when there is no ':'.
bool split_at_colon(std::string_view text, std::string& head, std::string& rest) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        head = trim(text);
        rest.clear();
        return false;
    }
    head = trim(text.substr(0, colon));
    rest = trim(text.substr(colon + 1));
    return true;
}

}  // namespace

// Written out because std::atomic cannot be copied; a new field has to be added here, in the
// assignment and in clear().
AdminUser::AdminUser(const AdminUser& other)
    : name_(other.name_),
      salt_(other.salt_),
      password_digest_(other.password_digest_),
      has_password_(other.has_password_),
      admin_(other.admin_),
      address_(other.address_),
      logged_out_(other.is_logged_out()) {}

AdminUser& AdminUser::operator=(const AdminUser& other) {
    name_ = other.name_;
    salt_ = other.salt_;
    password_digest_ = other.password_digest_;
    has_password_ = other.has_password_;
    admin_ = other.admin_;
    address_ = other.address_;
    logged_out_.store(other.is_logged_out(), std::memory_order_relaxed);
    return *this;
}

void AdminUser::clear() {
    name_.clear();
    salt_.clear();
    password_digest_.clear();
    has_password_ = false;
    admin_ = false;
    address_.clear();
    logged_out_.store(false, std::memory_order_relaxed);
}

bool AdminUser::parse(std::string_view text) {
    clear();
    std::string name, rest;
    std::string password, flags;
    // Absent parts stay empty: "Bob:pw:A:x:y" gives the name bob, the password pw, the admin flag
    // and the address x:y, while "Bob" gives a name alone.
    if (split_at_colon(text, name, rest)) {
        std::string after_password;
        if (split_at_colon(rest, password, after_password)) {
            std::string address;
            if (split_at_colon(after_password, flags, address)) address_ = address;
        }
    }
    name_ = to_lower(name);
    admin_ = to_lower(flags).find('a') != std::string::npos;
    has_password_ = !password.empty();
    if (has_password_) {
        // The salt has to be set before digest_of(), which reads it. It is drawn anew for each
        // parse, so the same password does not lead to the same digest.
        salt_ = random_bytes(kSaltBytes);
        password_digest_ = digest_of(password);
    }
    return !name_.empty();
}

std::string AdminUser::digest_of(std::string_view password) const {
    Sha256 hash;
    hash.update(salt_);
    hash.update(password);
    const Sha256Digest digest = hash.finish();
    // The digest is raw bytes and may hold zeros, so its length is passed along.
    return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

bool AdminUser::password_matches(std::string_view password) const {
    if (!has_password_) return password.empty();
    return constant_time_equal(digest_of(password), password_digest_);
}

}  // namespace kelp
