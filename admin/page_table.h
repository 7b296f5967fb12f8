// The table of the proxy's own paths: each name with the page that answers it, whether it
// answers only under one of the proxy's own host names, and whether only administrators
// may see it. Names are the whole path without its leading '/', compared exactly, letter
// case included. Adding a page is one row of the table.
#pragma once

#include <string_view>

namespace kelp {

class AdminExchange;
class AdminUsers;
class LoginCache;

// What the pages reach beside their exchange.
struct AdminServices {
    AdminUsers& users;
    LoginCache& logins;
};

using AdminPageFunction = void (*)(AdminExchange& exchange, AdminServices& services);

struct AdminPageRow {
    std::string_view name;
    AdminPageFunction answer;
    // Answers only when the request names the proxy by one of its own host names.
    bool own_host;
    // Answers only after the access check at the administrator's level.
    bool admin;
};

// The row of a name; null for a name outside the table.
const AdminPageRow* find_admin_page(std::string_view name);

}  // namespace kelp
