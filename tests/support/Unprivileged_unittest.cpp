// Checks run as the unprivileged user: where they can work, and how a check
// that throws ends.

#include "Unprivileged.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "FileText.h"
#include "ForkedChild.h"
#include "ScopedEnvironment.h"
#include "TempFolder.h"

namespace {

// A temporary folder of mode 0700 lets nobody else through; the folder made
// for the check is the check's to write in all the same.
TEST(UnprivilegedTest, ACheckWritesInTheFolderMadeForItWhateverTheTemporaryFolder)
{
    const TestSupport::TempFolder privateTemporary;
    const TestSupport::ScopedEnvironment temporary({{"TMPDIR", privateTemporary.Path().c_str()}});
    const TestSupport::UnprivilegedFolder folder;
    const int status = TestSupport::RunUnprivileged([&] {
        TestSupport::WriteFileText(folder.Path() / "made", "by the check");
        return TestSupport::ReadFileText(folder.Path() / "made") == "by the check" ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

// The child ends where the check threw: it never goes back into the test
// framework, which would run the tests after this one in it.
TEST(UnprivilegedTest, ACheckThatThrowsEndsItsChildThere)
{
    EXPECT_EQ(TestSupport::RunUnprivileged([]() -> int { throw std::runtime_error("a broken check"); }),
        TestSupport::kChildThrew);
}

}  // namespace
