#include "Utils/Base/CpuTypes.h"

#include <gtest/gtest.h>

#include "AssertRecorder.h"

namespace {

using TestSupport::AssertRecorder;

TEST(CpuTypesTest, NamesOfKnownValues)
{
    AssertRecorder asserts;
    EXPECT_STREQ(Base::CpuArchitectureToString(Base::CpuArchitecture::x86), "x86");
    EXPECT_STREQ(Base::CpuArchitectureToString(Base::CpuArchitecture::x64), "x64");
    EXPECT_STREQ(Base::CpuArchitectureToString(static_cast<Base::CpuArchitecture>(2)), "arm64");
    EXPECT_STREQ(Base::ProcessImageArchitectureToString(Base::ProcessImageArchitecture::x86), "x86");
    EXPECT_STREQ(Base::ProcessImageArchitectureToString(Base::ProcessImageArchitecture::x64), "x64");
    EXPECT_STREQ(Base::ProcessImageArchitectureToString(static_cast<Base::ProcessImageArchitecture>(2)), "arm64_x64");
    EXPECT_TRUE(asserts.Reports().empty());
}

TEST(CpuTypesTest, UnknownValuesGiveUnknownAndReportTheNumber)
{
    const struct {
        const char* (*name)();
        std::wstring message;
        std::string function;
    } cases[] = {
        {[] { return Base::CpuArchitectureToString(static_cast<Base::CpuArchitecture>(3)); }, L"3",
            "CpuArchitectureToString"},
        {[] { return Base::ProcessImageArchitectureToString(static_cast<Base::ProcessImageArchitecture>(3)); }, L"3",
            "ProcessImageArchitectureToString"},
    };
    for (const auto& c : cases) {
        AssertRecorder asserts;
        EXPECT_STREQ(c.name(), "<UNKNOWN>");
        ASSERT_EQ(asserts.Reports().size(), 1u);
        EXPECT_EQ(asserts.Reports()[0].message, c.message);
        EXPECT_EQ(asserts.Reports()[0].expression, "false");
        EXPECT_EQ(asserts.Reports()[0].function, c.function);
    }
}

TEST(CpuTypesTest, RunningBuildValues)
{
#if defined(__x86_64__)
    EXPECT_EQ(Base::GetCurrentProcessArchitecture(), Base::CpuArchitecture::x64);
#elif defined(__aarch64__)
    EXPECT_EQ(Base::GetCurrentProcessArchitecture(), Base::CpuArchitecture::arm64);
#endif
    EXPECT_EQ(Base::GetCurrentProcessImageArchitecture(), Base::ProcessImageArchitecture::arm64_x64);
}

}  // namespace
