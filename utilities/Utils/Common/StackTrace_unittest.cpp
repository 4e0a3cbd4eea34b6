/*
 * Takes a real trace through a known function and checks its form, then runs the demangler on
 * fixed lines.
 */
#include "Utils/Common/StackTrace.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace StackTraceProbe {

// Exported by the test executable, so its name shows in the trace.
__attribute__((noinline)) std::string Capture(int frames)
{
    const std::string trace = StackTrace(static_cast<std::size_t>(frames)).ToString();
    asm volatile("" ::: "memory");
    return trace;
}

}  // namespace StackTraceProbe

namespace {

TEST(StackTraceTest, FramesAndNames)
{
    // Asks for more than the 64 frames allowed, so the line count below also checks the cap.
    const std::string trace = StackTraceProbe::Capture(200);
    const std::size_t name = trace.find("StackTraceProbe::Capture");
    ASSERT_NE(name, std::string::npos) << trace;
    // The parameter list must stand on the same line as the name, before its line feed.
    EXPECT_LT(trace.find("(int)", name), trace.find('\n', name)) << trace;
    const auto lines = std::count(trace.begin(), trace.end(), '\n');
    EXPECT_GT(lines, 1);
    EXPECT_LE(lines, 64);
    EXPECT_EQ(trace.back(), '\n');
    EXPECT_EQ(StackTraceProbe::Capture(0), "");
}

TEST(StackTraceTest, DemangleLine)
{
    EXPECT_EQ(StackTrace::DemangleLine("./prog(_ZN3foo3barEi+0x1c) [0x4011]"), "./prog(foo::bar(int)+0x1c) [0x4011]");
    // Two names on one line show that the search goes on after a replacement.
    EXPECT_EQ(StackTrace::DemangleLine("a(_Z3fooi+1) b(_Z3barv+2)"), "a(foo(int)+1) b(bar()+2)");
    // "_Zebra" starts like a mangled name but does not demangle, so it stays.
    EXPECT_EQ(StackTrace::DemangleLine("./prog(my_Zebra+0x1c) [0x4011]"), "./prog(my_Zebra+0x1c) [0x4011]");
    EXPECT_EQ(StackTrace::DemangleLine("./prog(+0x1c) [0x4011]"), "./prog(+0x1c) [0x4011]");
}

}  // namespace
