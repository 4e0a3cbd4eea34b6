/*
 * Checks the switch names, the installer-only rule and the answers after failed architecture
 * queries, comparing the exact log text. The recorders are local objects created before the calls
 * they observe, so each list compared covers just the calls made in that scope. The last test
 * expects both queries to fail with "Not implemented", so it holds only on a build where they do.
 */
#include "StartUp/StartUpUtil.h"

#include <gtest/gtest.h>

#include "AssertRecorder.h"
#include "TestLog.h"

namespace StartUp {
namespace {

TEST(StartUpUtilTest, SwitchNames)
{
    EXPECT_STREQ(CrossArchitectureSwitchTypeToString(CrossArchitectureSwitchType::None), "None");
    EXPECT_STREQ(CrossArchitectureSwitchTypeToString(CrossArchitectureSwitchType::X64ToX86), "X64ToX86");
    EXPECT_STREQ(CrossArchitectureSwitchTypeToString(CrossArchitectureSwitchType::X86ToX64), "X86ToX64");

    // 7 is none of the three enumerators, so the next call takes the assertion path; the recorder
    // must exist by then to catch the report.
    TestSupport::AssertRecorder asserts;
    EXPECT_STREQ(CrossArchitectureSwitchTypeToString(static_cast<CrossArchitectureSwitchType>(7)), "<UNKNOWN>");
    ASSERT_EQ(asserts.Reports().size(), 1u);
    EXPECT_EQ(asserts.Reports()[0].message, L"7");
    EXPECT_EQ(asserts.Reports()[0].expression, "false");
    EXPECT_EQ(asserts.Reports()[0].function, "CrossArchitectureSwitchTypeToString");
}

TEST(StartUpUtilTest, NoSwitchIsAllowedSilently)
{
    TestSupport::TestLog log;
    EXPECT_TRUE(IsArchitectureSwitchAllowed(CrossArchitectureSwitchType::None, false));
    EXPECT_TRUE(log.Messages().empty());
}

TEST(StartUpUtilTest, SwitchIsAllowedOnlyToTheInstaller)
{
    {
        // The inner block ends this log before the next one starts, so each expected list holds
        // the messages of a single call.
        TestSupport::TestLog log;
        EXPECT_FALSE(IsArchitectureSwitchAllowed(CrossArchitectureSwitchType::X86ToX64, false));
        EXPECT_EQ(log.Messages(),
            (std::vector<std::string>{
                "STARTUP | Architecture switch: X86ToX64", "STARTUP | Architecture switch forbids overwrite"}));
    }
    TestSupport::TestLog log;
    EXPECT_TRUE(IsArchitectureSwitchAllowed(CrossArchitectureSwitchType::X64ToX86, true));
    EXPECT_EQ(log.Messages(),
        (std::vector<std::string>{"STARTUP | Architecture switch: X64ToX86",
            "STARTUP | Running as installer, allowing architecture switch"}));
}

TEST(StartUpUtilTest, UnanswerableQueriesAllowTheSwitchAfterAWarning)
{
    EXPECT_EQ(GetCrossArchitectureSwitchTypeForProcessImage(Base::FilePath("/bin/true")).get_error(),
        "[/bin/true] Unable to detect image architecture: Not implemented");
    // The number need not name a real process, since the query is expected to fail; the error text
    // pads 0x1234 to sixteen hex digits.
    const util::SerializableProcessHandle handle(reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(GetCrossArchitectureSwitchTypeForProcess(handle).get_error(),
        "[0x0000000000001234] Unable to detect process architecture: Not implemented");

    // Started after the direct queries above, so the list holds one warning for each of the two
    // calls below. Both pass false for the installer, so the answer true can come only from the
    // failed query.
    TestSupport::TestLog log;
    EXPECT_TRUE(IsArchitectureSwitchAllowedFor(Base::FilePath("/bin/true"), false));
    EXPECT_TRUE(IsArchitectureSwitchAllowedFor(handle, false));
    EXPECT_EQ(log.Messages(),
        (std::vector<std::string>{
            "STARTUP | Unable to check architecture switch: [/bin/true] Unable to detect image architecture: "
            "Not implemented",
            "STARTUP | Unable to check architecture switch: [0x0000000000001234] Unable to detect process "
            "architecture: Not implemented"}));
}

}  // namespace
}  // namespace StartUp
