/*
 * Runs the set-up with real command line, configuration and provider objects, while a replaced
 * environment keeps the default folders the same on every machine. One test leaves everything to
 * the defaults; the other adds the configuration and then a switch, to see which one wins.
 */
#include "StartUp/SetUpPathProvider.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "Config/MasterConfig.h"
#include "ScopedEnvironment.h"
#include "Utils/CommandLine/CommandLineInfo.h"
#include "Utils/Paths/PathProvider.h"

namespace {

// The program's own path goes in front, where argv[0] stands, so that callers list only the
// switches.
CommandLineInfo CommandLineOf(std::vector<std::wstring> args)
{
    args.insert(args.begin(), L"/opt/x/CorvaneQEL.app/Contents/MacOS/CorvaneQEL");
    return CommandLineInfo(Base::CommandLine::FromTokens(args), L"");
}

class SetUpPathProviderTest : public ::testing::Test {
protected:
    // Declared first, so the variables are in place before the other members are built and before
    // a test body runs.
    TestSupport::ScopedEnvironment environment{
        {"HOME", "/home/u"}, {"XDG_DATA_HOME", "/home/u/data"}, {"QEL_TEST_PROGRAM_BUNDLE", "/opt/x/CorvaneQEL.app"}};
    Paths::PathProviderImpl paths;
    MasterConfig config;
};

TEST_F(SetUpPathProviderTest, DefaultsFillEveryKey)
{
    ASSERT_FALSE(SetUpPathProvider(&paths, CommandLineOf({}), config).has_error());
    // The fixture does not replace the working folder, so the expected value is read at run time.
    EXPECT_EQ(paths.Get(Paths::Path::THIS_QEL_BINARY_DIR), Base::FilePath(std::filesystem::current_path().string()));
    EXPECT_EQ(paths.Get(Paths::Path::RUNTIME_INSTALLATIONS_DIR), Base::FilePath("/home/u/Corvane/runtime"));
    EXPECT_EQ(paths.Get(Paths::Path::RUNTIME_PROFILES_DIR), Base::FilePath("/home/u/data/cache"));
    EXPECT_EQ(paths.Get(Paths::Path::THIS_QEL_APPLICATION_PATH), Base::FilePath("/opt/x/CorvaneQEL.app"));
    EXPECT_EQ(paths.Get(Paths::Path::DEFAULT_QEL_INSTALL_DIR), Base::FilePath("/home/u/Applications"));
}

TEST_F(SetUpPathProviderTest, SwitchBeatsConfigurationWhichBeatsDefaults)
{
    config.SetRuntimeDirectory(L"/configured/runtimes");
    config.SetRuntimeCache(L"/configured/cache");
    ASSERT_FALSE(SetUpPathProvider(&paths, CommandLineOf({}), config).has_error());
    EXPECT_EQ(paths.Get(Paths::Path::RUNTIME_INSTALLATIONS_DIR), Base::FilePath("/configured/runtimes"));
    EXPECT_EQ(paths.Get(Paths::Path::RUNTIME_PROFILES_DIR), Base::FilePath("/configured/cache"));

    // Uses the same configuration and provider again: the setting is still there to be beaten, and
    // the new value has to overwrite the one stored by the first call.
    ASSERT_FALSE(SetUpPathProvider(&paths, CommandLineOf({L"--runtimes-dir=/switch/runtimes"}), config).has_error());
    EXPECT_EQ(paths.Get(Paths::Path::RUNTIME_INSTALLATIONS_DIR), Base::FilePath("/switch/runtimes"));
}

}  // namespace
