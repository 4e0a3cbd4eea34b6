/*
 * Checks the parsing of a machine id file against temporary files, and the architecture, kernel
 * version and login name against the running system. The system facts are compared with a direct
 * uname call or only tested for being present, so no machine's own values are written into the
 * tests.
 */
#include "platform/MachineFacts/MachineFacts.h"

#include <sys/utsname.h>

#include <fstream>

#include <gtest/gtest.h>

#include "TempFolder.h"

namespace Platform::MachineFacts {
namespace {

TEST(MachineFactsTest, MachineIdFileContents)
{
    struct Case {
        const char* contents;
        std::optional<std::string> expected;
    };
    // The accepted form is 32 hex digits of either case with at most one newline after them; the
    // result is upper case, grouped 8-4-4-4-12. The refused cases hold 31 digits, 33 digits, a
    // "g", a second newline and nothing at all.
    const Case cases[] = {
        {"0123456789abcdef0123456789abcdef\n", "01234567-89AB-CDEF-0123-456789ABCDEF"},
        {"0123456789ABCDEF0123456789abcdef", "01234567-89AB-CDEF-0123-456789ABCDEF"},
        {"0123456789abcdef0123456789abcde\n", std::nullopt},
        {"0123456789abcdef0123456789abcdefa", std::nullopt},
        {"0123456789abcdef0123456789abcdeg", std::nullopt},
        {"0123456789abcdef0123456789abcdef\n\n", std::nullopt},
        {"", std::nullopt},
    };
    TestSupport::TempFolder folder;
    const std::string path = (folder.Path() / "machine-id").string();
    for (const Case& c : cases) {
        // The unnamed stream is closed at the end of this statement, so the text is on disk before
        // it is read back.
        std::ofstream(path, std::ios::trunc) << c.contents;
        const auto id = MachineIdFromFile(path);
        EXPECT_EQ(id.has_value() ? std::optional(id.get_value()) : std::nullopt, c.expected) << c.contents;
        if (id.has_error()) {
            EXPECT_EQ(id.get_error(), "'" + path + "' does not hold a machine id");
        }
    }
}

TEST(MachineFactsTest, MissingMachineIdFileSaysWhichFile)
{
    EXPECT_EQ(MachineIdFromFile("/nonexistent/machine-id").get_error(),
        "Unable to open '/nonexistent/machine-id': No such file or directory");
}

TEST(MachineFactsTest, UnameFacts)
{
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    EXPECT_EQ(MachineArchitecture().get_value(), std::string(names.machine));

    const auto version = GetKernelVersion();
    ASSERT_TRUE(version);
    const std::string prefix = std::to_string(version->major) + "." + std::to_string(version->minor);
    // rfind from position 0 can match only at the start, which makes this a prefix test: major 6
    // and minor 8 fit a release such as "6.8.0".
    EXPECT_EQ(std::string(names.release).rfind(prefix, 0), 0u) << names.release;
}

TEST(MachineFactsTest, LoginNameWithoutTerminal)
{
    // Test runs have no controlling terminal as a rule; the name then comes
    // from the password database.
    const auto name = LoginName();
    ASSERT_TRUE(name);
    EXPECT_FALSE(name->empty());
}

}  // namespace
}  // namespace Platform::MachineFacts
