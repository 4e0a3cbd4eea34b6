#include "Utils/Base/PlatformError.h"

#include <sstream>

#include <gtest/gtest.h>

namespace Base {
namespace {

TEST(PlatformErrorTest, TextForms)
{
    const PlatformError::Detail missing{2, L"No such file or directory"};
    const PlatformError::Detail denied{13, L"Permission denied"};

    const PlatformError plain(missing, std::nullopt);
    EXPECT_EQ(plain.ToWString(""), L"No such file or directory (2)");
    EXPECT_EQ(missing.ToString("stat"), "stat: No such file or directory (2)");

    const PlatformError both(missing, denied);
    EXPECT_EQ(both.ToWString("open"), L"open: Permission denied (13); No such file or directory (2)");
    EXPECT_EQ(both.ToString("open"), "open: Permission denied (13); No such file or directory (2)");

    std::ostringstream narrow;
    narrow << both;
    EXPECT_EQ(narrow.str(), "PlatformError[Permission denied (13); No such file or directory (2)]");
    std::wostringstream wide;
    wide << plain;
    EXPECT_EQ(wide.str(), L"PlatformError[No such file or directory (2)]");
}

}  // namespace
}  // namespace Base
