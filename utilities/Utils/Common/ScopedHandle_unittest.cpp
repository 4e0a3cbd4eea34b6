/*
 * Follows real descriptors on /dev/null through moving, destruction and release, asking the system
 * whether they are still open.
 */
#include "Utils/Common/ScopedHandle.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "AssertRecorder.h"

namespace Util {
namespace {

// fcntl with F_GETFD fails on a closed descriptor and changes nothing on an open one.
bool IsOpen(int descriptor)
{
    return fcntl(descriptor, F_GETFD) != -1;
}

TEST(ScopedHandleTest, ClosesWhatItOwnsExactlyOnce)
{
    const int descriptor = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    {
        ScopedHandle first(descriptor);
        ScopedHandle second(std::move(first));
        EXPECT_FALSE(first.IsValid());
        EXPECT_EQ(second.raw_handle(), descriptor);
        EXPECT_TRUE(IsOpen(descriptor));
    }
    EXPECT_FALSE(IsOpen(descriptor));

    {
        // Destroying a holder of -1 must pass quietly.
        ScopedHandle empty(-1);
    }
}

TEST(ScopedHandleTest, ReleaseLeavesTheDescriptorOpen)
{
    const int descriptor = open("/dev/null", O_RDONLY | O_CLOEXEC);
    {
        ScopedHandle handle(descriptor);
        EXPECT_EQ(handle.Release(), descriptor);
        EXPECT_FALSE(handle.IsValid());
    }
    EXPECT_TRUE(IsOpen(descriptor));
    // After Release the test owns the descriptor and has to close it.
    close(descriptor);

    TestSupport::AssertRecorder recorder;
    ScopedHandle empty;
    // Releasing an empty holder reports one assertion and still returns -1.
    EXPECT_EQ(empty.Release(), -1);
    ASSERT_EQ(recorder.Reports().size(), 1u);
    EXPECT_EQ(recorder.Reports()[0].expression, "IsValid()");
}

}  // namespace
}  // namespace Util
