/*
 * Checks the text forms of PlatformError and the details built from error numbers. The first test
 * uses fixed messages, so its expected texts hold on any system. The second takes the expected
 * wording from strerror at run time and fixes only the numbers 2 and 13.
 */
#include "Utils/Base/PlatformError.h"

#include <cerrno>
#include <cstring>
#include <sstream>

#include <gtest/gtest.h>

#include "Utils/Base/StringUtil.h"

namespace Base {
namespace {

TEST(PlatformErrorTest, TextForms)
{
    const PlatformError::Detail missing{2, L"No such file or directory"};
    const PlatformError::Detail denied{13, L"Permission denied"};

    const PlatformError plain(missing, std::nullopt);
    EXPECT_EQ(plain.ToWString(""), L"No such file or directory (2)");
    EXPECT_EQ(missing.ToString("stat"), "stat: No such file or directory (2)");

    // The main error is the first argument, yet the secondary one is printed first because it
    // happened first.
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

TEST(PlatformErrorTest, DetailOfAnErrorNumber)
{
    const std::wstring system = UTF8ToWide(std::strerror(ENOENT));
    const PlatformError::Detail withContext = MakePlatformErrorDetail("open /x", ENOENT);
    EXPECT_EQ(withContext.code, ENOENT);
    EXPECT_EQ(withContext.message, L"open /x: " + system + L" (2)");
    EXPECT_EQ(MakePlatformErrorDetail(ENOENT).message, system + L" (2)");

    // errno is set right before the call that reads it, since library calls in between may change
    // it.
    errno = EACCES;
    const PlatformError last = GetLastPlatformError();
    EXPECT_EQ(last.GetError().code, EACCES);
    EXPECT_EQ(last.GetError().message, UTF8ToWide(std::strerror(EACCES)) + L" (13)");
    EXPECT_FALSE(last.GetSecondary().has_value());
}

}  // namespace
}  // namespace Base
