/*
 * Compares the lookup with uname's own answer for the machine the test runs on, and checks that
 * the lookups for a process and an executable return the fixed error.
 */
#include "Utils/Base/OsArchitecture.h"

#include <sys/utsname.h>

#include <gtest/gtest.h>

namespace Base {
namespace {

TEST(OsArchitectureTest, MachineArchitecture)
{
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    const std::string machine = names.machine;
    const auto architecture = TryGetOsArchitecture();
    if (machine == "x86_64") {
        EXPECT_EQ(architecture.get_value(), CpuArchitecture::x64);
    } else if (machine == "aarch64") {
        EXPECT_EQ(architecture.get_value(), CpuArchitecture::arm64);
    }
    // On an unsupported machine GetOsArchitecture falls back to x64, so there is nothing to
    // compare.
    if (architecture.has_value()) {
        EXPECT_EQ(GetOsArchitecture(), architecture.get_value());
    }
}

TEST(OsArchitectureTest, OtherProcessesAreNotInspected)
{
    EXPECT_EQ(GetProcessArchitecture(util::SerializableProcessHandle()).get_error(), "Not implemented");
    EXPECT_EQ(GetProcessImageArchitecture(FilePath("/bin/true")).get_error(), "Not implemented");
}

}  // namespace
}  // namespace Base
