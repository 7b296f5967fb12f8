// The program's own path and the service name taken from it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "foundation/platform/module_path.h"

namespace kelp {
namespace {

TEST(ModulePath, NamesThisTestProgram) {
    std::string path = module_path();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    // Tied to the name of the test binary, so renaming that target means changing this line.
    EXPECT_TRUE(path.ends_with("/kelp_foundation_tests")) << path;
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0);
}

TEST(ServiceName, IsTheFileNameUpToItsFirstDot) {
    EXPECT_EQ(service_name_of("/opt/kelp/kelp"), "kelp");
    EXPECT_EQ(service_name_of("/opt/kelp/kelp.test.exe"), "kelp");
    // A dot in a directory name does not count, because the search covers the last path component
    // alone.
    EXPECT_EQ(service_name_of("/opt/kelp.d/proxy"), "proxy");
    EXPECT_EQ(service_name_of("c:\\kelp\\kelp.exe"), "kelp");
    EXPECT_EQ(service_name_of("kelp"), "kelp");
    // A leading dot ends the name at once, so the result is empty.
    EXPECT_EQ(service_name_of("/opt/.kelp"), "");
}

}  // namespace
}  // namespace kelp
