/*
 * Runs the real driver against files in a temporary home folder, steering it there through HOME
 * and the XDG variables. The tests compare the resulting mimeapps.list and desktop entry with
 * expected text, make the registration fail at its first and at its last step, and check when a
 * default handler counts as present. Each test sets the environment before it calls the driver for
 * cvn links, because the user's real files would be used otherwise.
 */
#include "OsProtocols/OsProtocolsStorageDriver.h"

#include <filesystem>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "FileText.h"
#include "ScopedEnvironment.h"
#include "ScopedProgramBundle.h"
#include "TempFolder.h"

namespace OsProtocols {
namespace {

namespace fs = std::filesystem;
using TestSupport::ReadFileText;

// Covers the cases an update must tell apart: a cvn default of another program, no cvns default at
// all, and a cvns line in another section that is not a default.
const std::string kForeignList = "# kept\n"
                                 "[Default Applications]\n"
                                 "text/html=browser.desktop;\n"
                                 "x-scheme-handler/cvn=stale.desktop;\n"
                                 "\n"
                                 "[Added Associations]\n"
                                 "x-scheme-handler/cvns=other.desktop;\n";

// The cvn line is replaced where it stood, the absent cvns line is added right under its section's
// heading, and the comment, the text/html default and the Added Associations section stay as they
// were.
const std::string kRegisteredList = "# kept\n"
                                    "[Default Applications]\n"
                                    "x-scheme-handler/cvns=CorvaneQEL.desktop;\n"
                                    "text/html=browser.desktop;\n"
                                    "x-scheme-handler/cvn=CorvaneQEL.desktop;\n"
                                    "\n"
                                    "[Added Associations]\n"
                                    "x-scheme-handler/cvns=other.desktop;\n";

// Counts everything in the folder, so a leftover temporary file makes the count exceed 1.
std::ptrdiff_t EntryCount(const fs::path& folder)
{
    return std::distance(fs::directory_iterator(folder), fs::directory_iterator());
}

class OsProtocolsStorageDriverTest : public testing::Test {
protected:
    // Declared first because the running bundle is placed inside it; members are destroyed in
    // reverse order, so the folder outlives the bundle.
    TestSupport::TempFolder m_home;
    // The program runs from another bundle than the one it registers.
    TestSupport::ScopedProgramBundle m_runningBundle{m_home.Path() / "Downloads" / "Renamed.app"};
    std::unique_ptr<OsProtocolsStorageDriver> m_driver = OsProtocolsStorageDriver::Create();
};

TEST_F(OsProtocolsStorageDriverTest, RegistersTheBundleInTheFolderAsDefaultHandlerOfBothSchemes)
{
    // A null home stands for an unset variable, for which the driver must fall back to
    // .local/share and .config under HOME.
    struct Case {
        const char* dataHome;
        const char* configHome;
        fs::path desktopFile;
        fs::path mimeAppsList;
    };
    // These strings must outlive the cases, which keep only pointers to their characters.
    const std::string dataHome = (m_home.Path() / "data").string();
    const std::string configHome = (m_home.Path() / "config").string();
    const Case cases[] = {
        {nullptr, nullptr, m_home.Path() / ".local/share/applications/CorvaneQEL.desktop",
            m_home.Path() / ".config/mimeapps.list"},
        {dataHome.c_str(), configHome.c_str(), m_home.Path() / "data/applications/CorvaneQEL.desktop",
            m_home.Path() / "config/mimeapps.list"},
    };
    for (const Case& c : cases) {
        TestSupport::ScopedEnvironment environment(
            {{"HOME", m_home.Path().c_str()}, {"XDG_DATA_HOME", c.dataHome}, {"XDG_CONFIG_HOME", c.configHome}});
        // Only the folder of mimeapps.list is made here; the applications folder is left for the
        // driver to create.
        fs::create_directories(c.mimeAppsList.parent_path());
        TestSupport::WriteFileText(c.mimeAppsList, kForeignList);

        const util::VoidOrError registered = m_driver->RegisterCvnLinksHandler(Base::FilePath("/opt/apps"));
        ASSERT_FALSE(registered.has_error()) << registered.get_error();
        EXPECT_EQ(ReadFileText(c.mimeAppsList), kRegisteredList);
        const std::string entry = ReadFileText(c.desktopFile);
        // The path is the given folder plus CorvaneQEL.app, not the running Renamed.app. The line
        // breaks at both ends make the search match a whole line.
        EXPECT_NE(entry.find("\nExec=/opt/apps/CorvaneQEL.app/Contents/MacOS/CorvaneQEL %u\n"), std::string::npos)
            << entry;
        EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/cvn;x-scheme-handler/cvns;\n"), std::string::npos) << entry;
        EXPECT_EQ(fs::status(c.desktopFile).permissions(), fs::perms(0644));

        // Registering again writes the same files and leaves nothing beside them.
        ASSERT_FALSE(m_driver->RegisterCvnLinksHandler(Base::FilePath("/opt/apps")).has_error());
        EXPECT_EQ(ReadFileText(c.mimeAppsList), kRegisteredList);
        EXPECT_EQ(ReadFileText(c.desktopFile), entry);
        EXPECT_EQ(EntryCount(c.mimeAppsList.parent_path()), 1);
        EXPECT_EQ(EntryCount(c.desktopFile.parent_path()), 1);
    }
}

TEST_F(OsProtocolsStorageDriverTest, StopsAtTheFirstFailure)
{
    TestSupport::ScopedEnvironment environment(
        {{"HOME", m_home.Path().c_str()}, {"XDG_DATA_HOME", nullptr}, {"XDG_CONFIG_HOME", nullptr}});
    const fs::path applications = m_home.Path() / ".local/share/applications";

    // A mimeapps.list that cannot be read is left alone, and nothing else is
    // registered.
    const fs::path list = m_home.Path() / ".config/mimeapps.list";
    // A folder stands where the file should be. Reading it fails for every user, root included,
    // which taking away read permission would not ensure.
    fs::create_directories(list);
    const util::VoidOrError unreadable = m_driver->RegisterCvnLinksHandler(Base::FilePath("/opt/apps"));
    ASSERT_TRUE(unreadable.has_error());
    EXPECT_EQ(unreadable.get_error(), "Failed to register cvn protocol: read '" + list.string() + "': Is a directory");
    // The failure came while setting cvn, the first step, so the entry's folder was not even
    // created.
    EXPECT_FALSE(fs::exists(applications));

    // Clears the way for both defaults, so that the next call gets as far as its last step.
    fs::remove(list);
    // A line break in the path would split the Exec line of the desktop entry, so the registration
    // has to refuse it.
    const util::VoidOrError badFolder = m_driver->RegisterCvnLinksHandler(Base::FilePath("/opt/a\nb"));
    ASSERT_TRUE(badFolder.has_error());
    EXPECT_EQ(badFolder.get_error(),
        "Failed to register QEL in launch services: The path '/opt/a\nb/CorvaneQEL.app/Contents/MacOS/CorvaneQEL' "
        "holds a control character");
    EXPECT_FALSE(fs::exists(applications / "CorvaneQEL.desktop"));
}

TEST_F(OsProtocolsStorageDriverTest, HasCvnLinksHandlerOnceRegisteredAndInstalled)
{
    const fs::path empty = m_home.Path() / "empty";
    // The system-wide folders point to a path that is never created; otherwise a handler installed
    // on the test machine could change the answers.
    TestSupport::ScopedEnvironment environment({{"HOME", m_home.Path().c_str()}, {"XDG_DATA_HOME", nullptr},
        {"XDG_CONFIG_HOME", nullptr}, {"XDG_CONFIG_DIRS", empty.c_str()}, {"XDG_DATA_DIRS", empty.c_str()}});
    // Asks for both schemes and for two numbers that mean neither. An error fails the expectation
    // but is still entered as false, so the list keeps its four places.
    const auto answers = [this] {
        std::vector<bool> answers;
        for (const std::int32_t scheme : {0, 1, 2, -1}) {
            const util::BoolOrError answer = m_driver->HasCvnLinksHandler(scheme);
            EXPECT_TRUE(answer.has_value()) << scheme;
            answers.push_back(answer.has_value() && answer.get_value());
        }
        return answers;
    };
    EXPECT_EQ(answers(), std::vector<bool>({false, false, false, false}));
    ASSERT_FALSE(m_driver->RegisterCvnLinksHandler(Base::FilePath("/opt/apps")).has_error());
    EXPECT_EQ(answers(), std::vector<bool>({true, true, false, false}));
    // mimeapps.list still names the program, but the entry it names is gone: a default counts only
    // while its application is installed.
    fs::remove(m_home.Path() / ".local/share/applications/CorvaneQEL.desktop");
    EXPECT_EQ(answers(), std::vector<bool>({false, false, false, false}));
}

TEST_F(OsProtocolsStorageDriverTest, ApplicationsProtocolsAreNotImplemented)
{
    // The name is a valid one, so the error can only come from the platform's lack of support.
    const LocatedProtocolName name{Registry::HKCU, "my-app"};
    EXPECT_EQ(m_driver->RegisterProtocol(name, GURL("https://example.com/app.json")).get_error(), "Not implemented");
    EXPECT_EQ(m_driver->UnregisterProtocol(name).get_error(), "Not implemented");
    EXPECT_EQ(m_driver->GetProtocolState(name).get_error(), "Not implemented");
}

}  // namespace
}  // namespace OsProtocols
