/*
 * Checks the exact texts for process details and states, including a state outside the enum.
 */
#include "Utils/Process/RuntimeProcess.h"

#include <gtest/gtest.h>

#include "AssertRecorder.h"

namespace Process {
namespace {

TEST(RuntimeProcessTest, TextForms)
{
    EXPECT_EQ(ToString(RuntimeProcessDetails()), "[PID: 0x00000000, version: 0.0.0.0]");
    // 4660 is 0x1234, padded with zeros to eight digits.
    EXPECT_EQ(ToString({util::SerializableProcessId(4660), Base::FixedVersion(30, 1, 2, 3)}),
        "[PID: 0x00001234, version: 30.1.2.3]");

    TestSupport::AssertRecorder asserts;
    EXPECT_STREQ(ProcessStateToString(ProcessState::Started), "Started");
    EXPECT_STREQ(ProcessStateToString(ProcessState::Stopping), "Stopping");
    EXPECT_STREQ(ProcessStateToString(ProcessState::Stopped), "Stopped");
    // Checked before the invalid state is used, so the single report counted below must come from
    // the value 7.
    EXPECT_TRUE(asserts.Reports().empty());
    EXPECT_STREQ(ProcessStateToString(static_cast<ProcessState>(7)), "<UNKNOWN>");
    ASSERT_EQ(asserts.Reports().size(), 1u);
    EXPECT_EQ(asserts.Reports()[0].expression, "false");
    EXPECT_EQ(asserts.Reports()[0].message, L"7");
}

}  // namespace
}  // namespace Process
