// The process-wide objects before any configuration is applied: every address admitted,
// no tunnel port open, no URL exempted, and each step of a later part passing the
// transaction on.
#include <gtest/gtest.h>

#include "engine/config/configuration_keys.h"
#include "engine/server/process_objects.h"
#include "filtering/categories/category_database.h"
#include "foundation/url/url.h"

namespace kelp {
namespace {

TEST(ProcessObjects, AreOneObjectBuiltBeforeMain) {
    ProcessObjects& objects = process_objects();
    EXPECT_EQ(&objects, &process_objects());
    // Scopes ask the category database for the categories of hosts.
    EXPECT_EQ(&category_lookup(), &category_database());
}

TEST(ProcessObjects, StartEmptyWithEveryAddressAdmittedAndNoTunnelPortOpen) {
    ProcessObjects objects;
    EXPECT_EQ(objects.listen_address, HostPort());
    EXPECT_TRUE(objects.redirect_to_self.empty());
    EXPECT_TRUE(objects.pseudo_domain.empty());
    EXPECT_TRUE(objects.own_addresses.empty());
    EXPECT_TRUE(objects.client_list.allows(IpAddress(0x0A010203)));
    EXPECT_TRUE(objects.admin_list.allows(IpAddress(0x0A010203)));
    EXPECT_TRUE(objects.tunnel_ports.is_empty());
    EXPECT_FALSE(objects.tunnel_ports.contains(443));
    EXPECT_FALSE(objects.whitelist->matches(Url("http://example.com/"), ""));
    EXPECT_EQ(objects.values.client_timeout, kClientTimeoutKey.default_value);
    EXPECT_EQ(objects.values.tunnel_timeout, kTunnelTimeoutKey.default_value);
    EXPECT_TRUE(objects.values.filtering);
    EXPECT_TRUE(objects.values.forwarding);
}

}  // namespace
}  // namespace kelp
