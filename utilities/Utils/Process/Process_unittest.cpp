/*
 * Runs real programs through LaunchProcess and checks the handle it returns: waiting, ending by
 * signal, exit codes, bundles, relative programs and refused launches. The tests need /bin/sleep,
 * /bin/sh, /bin/echo and /usr/bin/env on the machine. Error texts are compared word for word, so
 * changing a message in the launcher breaks them.
 */
#include "Utils/Process/Process.h"

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "AssertRecorder.h"
#include "FileText.h"
#include "TempFolder.h"
#include "Utils/Base/StringUtil.h"

namespace {

namespace fs = std::filesystem;

Base::CommandLine Command(std::initializer_list<std::wstring> tokens)
{
    return Base::CommandLine::FromTokens(tokens);
}

TEST(ProcessTest, LaunchWaitTerminateAndExitCode)
{
    auto process = LaunchProcess(Command({L"/bin/sleep", L"30"}), std::nullopt);
    ASSERT_TRUE(process->IsValid());
    EXPECT_GT(process->GetPid().get(), 0);
    // Asking for the exit code does not wait: a program still running gives an error.
    EXPECT_EQ(process->GetProcessExitCode().get_error(), "The process is still running");

    const auto start = std::chrono::steady_clock::now();
    const auto waited = process->WaitForExit(Base::TimeDelta::FromMilliseconds(300));
    // Only the lower bound is checked, so a slow machine cannot fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(waited.get_error(), "::WaitForExit [" + process->GetPid().ToHexString() + "]: Timed out after 300 ms");
    // A negative timeout appears in the message as 0 ms.
    EXPECT_EQ(process->WaitForExit(Base::TimeDelta::FromMicroseconds(-1)).get_error(),
        "::WaitForExit [" + process->GetPid().ToHexString() + "]: Timed out after 0 ms");

    EXPECT_TRUE(process->Terminate(Base::TimeDelta::FromSeconds(10)).has_value());
    // SIGTERM is 15, so the expected code is 143.
    EXPECT_EQ(process->GetProcessExitCode().get_value(), 128 + SIGTERM);
    EXPECT_TRUE(process->IsValid());
    // Terminating a program that has already ended still succeeds.
    EXPECT_TRUE(process->Terminate(Base::TimeDelta::FromSeconds(10)).has_value());

    auto exits = LaunchProcess(Command({L"/bin/sh", L"-c", L"exit 3"}), std::nullopt);
    ASSERT_TRUE(exits->WaitForExit(Base::TimeDelta::Max()).has_value());
    EXPECT_EQ(exits->GetProcessExitCode().get_value(), 3);
}

TEST(ProcessTest, BundleRunsItsExecutableInTheWorkingFolder)
{
    TestSupport::TempFolder temp;
    const fs::path executable = temp.Path() / "My Tool.app/Contents/MacOS/My Tool";
    fs::create_directories(executable.parent_path());
    // The script writes its working folder, then its own path and each argument followed by "|",
    // so a blank inside an argument can be told from a gap between two.
    std::ofstream(executable) << "#!/bin/sh\npwd > out\nprintf '%s|' \"$0\" \"$@\" >> out\n";
    // Without the execute permission the script could not be started as a program.
    fs::permissions(executable, fs::perms(0755));
    fs::create_directories(temp.Path() / "work");

    // The text $HOME must arrive unexpanded, which shows that no shell stands between the handle
    // and the program.
    auto process = LaunchProcess(Command({UTF8ToWide((temp.Path() / "My Tool.app").string()), L"--a=b c", L"$HOME"}),
        Base::FilePath((temp.Path() / "work").string()));
    ASSERT_TRUE(process->IsValid()) << process->GetErrorMessage();
    ASSERT_TRUE(process->WaitForExit(Base::TimeDelta::FromSeconds(10)).has_value());
    EXPECT_EQ(process->GetProcessExitCode().get_value(), 0);
    EXPECT_EQ(TestSupport::ReadFileText(temp.Path() / "work/out"),
        (temp.Path() / "work").string() + "\n" + executable.string() + "|--a=b c|$HOME|");
}

TEST(ProcessTest, RelativeProgramRunsThroughEnv)
{
    // "sh" has no leading slash, so it is found through PATH; exit code 4 shows that env passes on
    // both the arguments and the result.
    auto process = LaunchProcess(Command({L"sh", L"-c", L"exit 4"}), std::nullopt);
    ASSERT_TRUE(process->IsValid()) << process->GetErrorMessage();
    ASSERT_TRUE(process->WaitForExit(Base::TimeDelta::FromSeconds(10)).has_value());
    EXPECT_EQ(process->GetProcessExitCode().get_value(), 4);
}

TEST(ProcessTest, LaunchFailures)
{
    TestSupport::TempFolder temp;
    fs::create_directories(temp.Path() / "plain");
    fs::create_directories(temp.Path() / "Empty.app/Contents/MacOS");
    // Each program fails at a different check: a folder without the bundle suffix, a bundle
    // without its binary, a missing path, a device file, and text that cannot be converted.
    const std::pair<std::wstring, std::string> cases[] = {
        {UTF8ToWide((temp.Path() / "plain").string()), "Given path is a directory which is not a bundle"},
        {UTF8ToWide((temp.Path() / "Empty.app").string()), "No expected binary inside the bundle"},
        {UTF8ToWide((temp.Path() / "missing").string()), "No such file or directory"},
        {L"/dev/null", "Given path is neither valid app bundle nor single binary"},
        // A lone surrogate has no UTF-8 form, in the program path or an argument.
        {std::wstring(L"/bin/\xD800"), "The command line is not valid Unicode text"},
    };
    for (const auto& [program, message] : cases) {
        auto process = LaunchProcess(Command({program}), std::nullopt);
        EXPECT_FALSE(process->IsValid());
        EXPECT_EQ(process->GetErrorMessage(), message);
        EXPECT_EQ(process->Terminate(Base::TimeDelta()).get_error(), "Process has not been successfully started");
    }

    auto badArgument = LaunchProcess(Command({L"/bin/echo", std::wstring(1, wchar_t(0xD800))}), std::nullopt);
    EXPECT_FALSE(badArgument->IsValid());
    EXPECT_EQ(badArgument->GetErrorMessage(), "The command line is not valid Unicode text");

    // The recorder starts after the cases above, so it counts this handle alone. The three calls
    // on it answer success, 0 and 0, and three assertion reports are expected in all.
    TestSupport::AssertRecorder asserts;
    auto invalid = LaunchProcess(Command({L"/dev/null"}), std::nullopt);
    EXPECT_TRUE(invalid->WaitForExit(Base::TimeDelta()).has_value());
    EXPECT_EQ(invalid->GetPid().get(), 0);
    EXPECT_EQ(invalid->GetProcessExitCode().get_value(), 0);
    EXPECT_EQ(asserts.Reports().size(), 3u);
}

}  // namespace
