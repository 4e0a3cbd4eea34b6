// scripts/demo, the README's second command, run on this build with a folder
// of its own: the real program resolves, downloads, verifies, installs and
// launches the signed stand-in runtime, which talks to the program's bus, and
// the program closes when it ends. The folder the demo keeps
// (QEL_DEMO_FOLDER) is emptied only when it is new, empty or the demo's own.

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FileText.h"
#include "ScopedChildProcesses.h"
#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

constexpr const char* kMarkName = ".qel-demo-folder";

struct DemoResult {
    std::optional<int> status;
    std::string printed;
    std::string errors;
};

// Runs scripts/demo in workingFolder with QEL_DEMO_FOLDER set to folder; its
// output goes to a file of the build folder named after the run, kept for a
// look after a failure.
DemoResult RunDemo(const std::string& name, const fs::path& workingFolder, const std::string& folder)
{
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        environment.emplace_back(*variable);
    }
    environment.push_back("BUILD_DIR=" + std::string(QEL_BUILD_DIR));
    environment.push_back("QEL_DEMO_FOLDER=" + folder);
    const fs::path output = fs::path(QEL_BUILD_DIR) / ("demo-e2e-" + name + ".out");
    Platform::ChildSetup setup;
    setup.environment = environment;
    setup.workingDirectory = workingFolder.string();
    setup.standardOutputFile = output.string();
    setup.standardErrorFile = output.string() + ".err";

    TestSupport::ScopedChildProcesses processes;
    Platform::ChildProcess* demo = processes.Start("/bin/bash", {std::string(QEL_SOURCE_DIR) + "/scripts/demo"}, setup);
    if (demo == nullptr || !demo->WaitForExit(600000)) {
        ADD_FAILURE() << "the demo did not end";
        return {};
    }
    return {demo->ExitStatus(), TestSupport::ReadFileText(output), TestSupport::ReadFileText(output.string() + ".err")};
}

void ExpectTheMainJob(const DemoResult& demo)
{
    EXPECT_EQ(demo.status, 0) << demo.printed << demo.errors;
    // Each step of the program, in its log lines, the signature check on.
    EXPECT_THAT(demo.printed,
        AllOf(HasSubstr("Added app to load queue: "), HasSubstr("Resolved 'stable' to the runtime version: 1.2.3.4"),
            HasSubstr("Downloading runtime from "),
            HasSubstr("verifyApplicationSignature missing. Using default value."),
            HasSubstr("Successfully installed the runtime."), HasSubstr("Launching the runtime/application: "),
            HasSubstr("Successfully loaded the app: "), HasSubstr("RUNTIME_MONITOR | Closing QEL"),
            HasSubstr("Exiting QEL... - Exit Code: 0")));
    EXPECT_THAT(demo.printed, Not(HasSubstr("was disabled")));
    // The stand-in's arguments and its exchange with the program's bus.
    EXPECT_THAT(demo.printed,
        AllOf(HasSubstr("arg --startup-url="), HasSubstr("\"type\":\"started\""), HasSubstr("\"type\":\"closed\""),
            HasSubstr("} -> RESP"), HasSubstr("\nexit 0\n"),
            HasSubstr("The stand-in ended and the program closed with 0.")));
    // The run's command is shown as a record, never as a line to paste: the
    // endpoint it reads ends with the demo.
    EXPECT_THAT(demo.printed,
        AllOf(HasSubstr("with this environment and nothing else:\n  PATH="), HasSubstr("  QEL_TEST_RUNTIME_SCRIPT="),
            Not(HasSubstr("env -i"))));
}

// A new folder named relative to where the demo starts, then the same folder
// again (the demo's own, with a file added since), by its name and through a
// link, then an empty one, then a new one named through a folder that is not
// there: the demo works in the folder the name resolves to.
TEST(DemoTest, RunsTheMainJobInANewEmptyOrItsOwnFolder)
{
    const TestSupport::TempFolder start;
    const fs::path folder = start.Path() / "new" / "demo";
    {
        SCOPED_TRACE("a new folder, by a relative name");
        ExpectTheMainJob(RunDemo("new", start.Path(), "new/demo"));
        EXPECT_TRUE(fs::is_regular_file(folder / kMarkName));
        EXPECT_TRUE(fs::is_regular_file(folder / "home/.local/share/Corvane/qel/logs/qel.log"));
    }
    {
        SCOPED_TRACE("the demo's own folder");
        TestSupport::WriteFileText(folder / "added", "emptied");
        ExpectTheMainJob(RunDemo("own", start.Path(), folder.string()));
        EXPECT_FALSE(fs::exists(folder / "added"));
        EXPECT_TRUE(fs::is_regular_file(folder / kMarkName));
    }
    {
        SCOPED_TRACE("the demo's own folder through a link");
        const fs::path link = start.Path() / "link";
        fs::create_directory_symlink(folder, link);
        TestSupport::WriteFileText(folder / "added", "emptied");
        ExpectTheMainJob(RunDemo("own-link", start.Path(), "link"));
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_FALSE(fs::exists(folder / "added"));
        EXPECT_TRUE(fs::is_regular_file(folder / "home/.local/share/Corvane/qel/logs/qel.log"));
    }
    {
        SCOPED_TRACE("an empty folder");
        const fs::path empty = start.Path() / "empty";
        fs::create_directory(empty);
        ExpectTheMainJob(RunDemo("empty", start.Path(), empty.string()));
        EXPECT_TRUE(fs::is_regular_file(empty / kMarkName));
    }
    {
        SCOPED_TRACE("a new folder through one that is not there");
        ExpectTheMainJob(RunDemo("through-missing", start.Path(), "gone/../fresh"));
        EXPECT_TRUE(fs::is_regular_file(start.Path() / "fresh" / kMarkName));
        EXPECT_FALSE(fs::exists(start.Path() / "gone"));
    }
}

// Any other folder is refused before the demo builds or removes anything: a
// person's own folder, by its absolute name or a name relative to where the
// demo starts (never to the checkout), a file, and a name ending in . or ..
// (which cannot be removed), even where the folder is empty or new. The
// folder is the one the name resolves to, whatever the spelling: through a
// folder, a file or a link to nothing, with . or a doubled or closing /,
// through a link or a link to a link; and a link to nothing is no folder.
TEST(DemoTest, RefusesAFolderItDidNotMake)
{
    const TestSupport::TempFolder start;
    const fs::path empty = start.Path() / "empty";
    fs::create_directory(empty);
    const fs::path foreign = start.Path() / "mine";
    TestSupport::WriteFileTextInNewFolders(foreign / "kept.txt", "a person's file");
    TestSupport::WriteFileText(start.Path() / "file", "a person's file");
    // The demo's mark file one level down does not make the folder above the
    // demo's.
    TestSupport::WriteFileTextInNewFolders(foreign / "sub" / kMarkName, "");
    fs::create_directory_symlink("mine", start.Path() / "link");
    fs::create_directory_symlink("link", start.Path() / "link-to-link");
    fs::create_directory_symlink("missing", start.Path() / "dangling");
    struct Case {
        std::string name;
        std::string folder;
        std::string refusal;
        fs::path from = {};
    };
    const std::string dots = " ends in . or ..; name an empty or new folder by its own name\n";
    const std::string notEmpty = " is not empty and was not made by the demo; name an empty or new folder\n";
    const std::string notAFolder = " is not a folder; name an empty or new folder\n";
    // The refusal of a spelling the system does not resolve names the
    // folder it resolves to.
    const auto spelled = [&](const std::string& name) { return "QEL_DEMO_FOLDER " + (start.Path() / name).string(); };
    const auto resolved = [&](const std::string& name, const fs::path& folder) {
        return spelled(name) + " (" + fs::canonical(folder).string() + ")";
    };
    const std::vector<Case> cases = {
        {"absolute", foreign.string(), "QEL_DEMO_FOLDER " + foreign.string() + notEmpty},
        {"relative", "mine", "QEL_DEMO_FOLDER " + foreign.string() + notEmpty},
        {"file", "file", "QEL_DEMO_FOLDER " + (start.Path() / "file").string() + " is not a folder"},
        {"dot", ".", "QEL_DEMO_FOLDER " + (empty / ".").string() + dots, empty},
        {"dot-dot", "new/../", "QEL_DEMO_FOLDER " + (start.Path() / "new/../").string() + dots},
        {"through a folder", "empty/../mine", spelled("empty/../mine") + notEmpty},
        {"through a missing folder", "new/../mine", resolved("new/../mine", foreign) + notEmpty},
        {"through a missing folder, doubled slash", "new//../mine", resolved("new//../mine", foreign) + notEmpty},
        {"through a file", "file/../mine", resolved("file/../mine", foreign) + notEmpty},
        {"through a link to nothing", "dangling/../mine", resolved("dangling/../mine", foreign) + notEmpty},
        {"dot first", "./mine", spelled("./mine") + notEmpty},
        {"closing slash", "mine/", spelled("mine/") + notEmpty},
        {"doubled slash", ".//mine", spelled(".//mine") + notEmpty},
        {"a link", "link", spelled("link") + notEmpty},
        {"a link to a link", "link-to-link/", spelled("link-to-link/") + notEmpty},
        {"a file, closing slash", "file/", spelled("file/") + notAFolder},
        {"a link to nothing", "dangling", spelled("dangling") + notAFolder},
        {"a link to nothing, closing slash", "dangling/", spelled("dangling/") + notAFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DemoResult demo = RunDemo("refused-" + c.name, c.from.empty() ? start.Path() : c.from, c.folder);
        EXPECT_EQ(demo.status, 2) << demo.printed << demo.errors;
        EXPECT_THAT(demo.errors, HasSubstr(c.refusal));
        // Nothing was installed, built or started.
        EXPECT_EQ(demo.printed, "");
        EXPECT_EQ(TestSupport::ReadFileText(foreign / "kept.txt"), "a person's file");
        EXPECT_TRUE(fs::exists(foreign / "sub" / kMarkName));
        EXPECT_EQ(TestSupport::ReadFileText(start.Path() / "file"), "a person's file");
        EXPECT_TRUE(fs::is_empty(empty));
        EXPECT_FALSE(fs::exists(start.Path() / "new"));
        EXPECT_FALSE(fs::exists(start.Path() / "missing"));
    }
}

}  // namespace
