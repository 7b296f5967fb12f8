// Programs linked with the foundation library get its allocation functions although
// they never name the block pool: operator new itself pulls them out of the library.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <new>
#include <sstream>
#include <string>

#include "support/run_program.h"

using kelp::test::run_program;

namespace {

void* load_base_of(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info)) return nullptr;
    return info.dli_fbase;
}

void function_of_this_program() {}

}  // namespace

TEST(AllocatorLink, ThisProgramsOperatorNewIsItsOwn) {
    auto global_new = static_cast<void* (*)(std::size_t)>(&::operator new);
    auto global_delete = static_cast<void (*)(void*) noexcept>(&::operator delete);
    void* program = load_base_of(reinterpret_cast<const void*>(&function_of_this_program));
    ASSERT_NE(program, nullptr);
#if KELP_SMALL_BLOCK_POOL
    EXPECT_EQ(load_base_of(reinterpret_cast<const void*>(global_new)), program);
    EXPECT_EQ(load_base_of(reinterpret_cast<const void*>(global_delete)), program);
#else
    // With the pool switched off the runtime's functions serve.
    EXPECT_NE(load_base_of(reinterpret_cast<const void*>(global_new)), program);
    EXPECT_NE(load_base_of(reinterpret_cast<const void*>(global_delete)), program);
#endif
}

TEST(AllocatorLink, TheProxyProgramNeverTakesOperatorNewFromTheRuntime) {
    const std::string nm = "/usr/bin/nm";
    if (access(nm.c_str(), X_OK) != 0) GTEST_SKIP() << "nm is not installed";
    auto result = run_program(nm, {"-C", KELP_BINARY});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::istringstream lines(result.out);
    std::string line;
    int defined = 0, undefined = 0;
    while (std::getline(lines, line)) {
        if (line.find("operator new") == std::string::npos && line.find("operator delete") == std::string::npos)
            continue;
        if (line.find(" U ") != std::string::npos)
            ++undefined;
        else if (line.find(" T ") != std::string::npos)
            ++defined;
    }
#if KELP_SMALL_BLOCK_POOL
    EXPECT_EQ(undefined, 0) << result.out;  // every use of new in the program is served by the pool
#else
    EXPECT_EQ(defined, 0) << result.out;
#endif
}
