/*
 * Checks the text builders against literal input and output, and the lookup against a tree of
 * folders made for the test. The lookup test points the home and XDG variables into a temporary
 * folder, then adds and removes lists and entries step by step, so each expectation depends on the
 * files written before it.
 */
#include "platform/UrlSchemeHandlers/UrlSchemeHandlers.h"

#include <filesystem>
#include <string_view>

#include <gtest/gtest.h>

#include "FileText.h"
#include "ScopedEnvironment.h"
#include "TempFolder.h"

namespace Platform::UrlSchemeHandlers {
namespace {

TEST(UrlSchemeHandlersTest, SettingADefaultChangesOnlyThatTypesLine)
{
    struct Case {
        const char* name;
        std::string list;
        std::string expected;
    };
    // The second list lacks a final newline, so the result gains one besides the blank line before
    // the new group. In the third, the same type under another group stays untouched. In the
    // fourth, "cvns", "cvnx" and the commented line show that the whole key is compared, not its
    // beginning.
    const Case cases[] = {
        {"no file yet", "", "[Default Applications]\nx-scheme-handler/cvn=Q.desktop;\n"},
        {"no defaults group", "# mine\n[Added Associations]\ntext/plain=editor.desktop;",
            "# mine\n[Added Associations]\ntext/plain=editor.desktop;\n\n"
            "[Default Applications]\nx-scheme-handler/cvn=Q.desktop;\n"},
        {"defaults group without the type",
            "[Default Applications]\ntext/html=browser.desktop;\n\n[Removed "
            "Associations]\nx-scheme-handler/cvn=Q.desktop;\n",
            "[Default Applications]\nx-scheme-handler/cvn=Q.desktop;\ntext/html=browser.desktop;\n\n"
            "[Removed Associations]\nx-scheme-handler/cvn=Q.desktop;\n"},
        {"another handler, written with spaces",
            "[Default Applications]\nx-scheme-handler/cvns=other.desktop;\n x-scheme-handler/cvn = other.desktop;\n"
            "x-scheme-handler/cvnx=other.desktop;\n#x-scheme-handler/cvn=old.desktop;\n",
            "[Default Applications]\nx-scheme-handler/cvns=other.desktop;\nx-scheme-handler/cvn=Q.desktop;\n"
            "x-scheme-handler/cvnx=other.desktop;\n#x-scheme-handler/cvn=old.desktop;\n"},
    };
    for (const Case& c : cases) {
        const std::string once = WithDefaultHandler(c.list, "cvn", "Q.desktop");
        EXPECT_EQ(once, c.expected) << c.name;
        // A second pass over the result must find its own line and leave the text as it is.
        EXPECT_EQ(WithDefaultHandler(once, "cvn", "Q.desktop"), once) << c.name;
    }
}

TEST(UrlSchemeHandlersTest, TheEntryRunsTheBundlesExecutableWithTheLinkAsOneArgument)
{
    const auto entry = DesktopEntryText("CorvaneQEL", "/opt/Q/CorvaneQEL.app", {"cvn", "cvns"});
    // The error is streamed only when the assertion fails, so get_error is not called on a result
    // that holds a value.
    ASSERT_TRUE(entry.has_value()) << entry.get_error();
    EXPECT_EQ(entry.get_value(),
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=CorvaneQEL\n"
        "Exec=/opt/Q/CorvaneQEL.app/Contents/MacOS/CorvaneQEL %u\n"
        "MimeType=x-scheme-handler/cvn;x-scheme-handler/cvns;\n"
        "NoDisplay=true\n"
        "Terminal=false\n");

    // A path is quoted only when it holds a reserved character; inside the
    // quotes, characters that would end them, expand or escape are escaped.
    // "%" never stands for a field code; a trailing separator names the same
    // bundle.
    const struct {
        const char* bundle;
        // The escapes of the C++ literal come on top of those in the entry: four backslashes
        // before a quote here are two in the entry, and the path's single backslash is eight here
        // and four there. The second path holds only "%" as a special character, so it is doubled
        // but not quoted.
        const char* exec;
    } paths[] = {
        {"/a \"b\" $c `d` \\e 50%/CorvaneQEL.app/",
            "\"/a \\\\\"b\\\\\" \\\\$c \\\\`d\\\\` \\\\\\\\e 50%%/CorvaneQEL.app/Contents/MacOS/CorvaneQEL\""},
        {"/home/a/50%_x-y.z+,@:/CorvaneQEL.app", "/home/a/50%%_x-y.z+,@:/CorvaneQEL.app/Contents/MacOS/CorvaneQEL"},
    };
    for (const auto& path : paths) {
        const auto odd = DesktopEntryText("Q", path.bundle, {"cvn"});
        ASSERT_TRUE(odd.has_value()) << odd.get_error();
        EXPECT_NE(odd.get_value().find(std::string("Exec=") + path.exec + " %u\n"), std::string::npos)
            << odd.get_value();
    }
    // The double quote, backslash, "$" and backtick are left out because they are also escaped
    // inside the quotes, which the first path above covers. The characters here must appear
    // between the quotes as they are.
    for (const char reserved : std::string_view(" '><~|&;*?#()")) {
        const std::string folder = std::string("/a") + reserved + "b";
        const auto entry = DesktopEntryText("Q", folder + "/CorvaneQEL.app", {"cvn"});
        ASSERT_TRUE(entry.has_value()) << entry.get_error();
        EXPECT_NE(entry.get_value().find("Exec=\"" + folder + "/CorvaneQEL.app/Contents/MacOS/CorvaneQEL\" %u\n"),
            std::string::npos)
            << entry.get_value();
    }

    // Unrefused, the newline would end the Exec line and start a second one. The message shows the
    // path of the executable derived from the bundle, not the bundle as passed.
    const auto newline = DesktopEntryText("Q", "/a\nExec=evil/CorvaneQEL.app", {"cvn"});
    ASSERT_TRUE(newline.has_error());
    EXPECT_EQ(newline.get_error(),
        "The path '/a\nExec=evil/CorvaneQEL.app/Contents/MacOS/CorvaneQEL' holds a control character");
}

TEST(UrlSchemeHandlersTest, TheDefaultIsTheFirstListedEntryThatIsInstalled)
{
    namespace fs = std::filesystem;
    TestSupport::TempFolder home;
    const fs::path config = home.Path() / "config";
    const fs::path data = home.Path() / "data";
    const fs::path configDir = home.Path() / "etc";
    const fs::path dataDir = home.Path() / "share";
    // The relative folder in front has to be skipped without hiding the absolute one behind it.
    const std::string configDirs = "relative:" + configDir.string();
    // Both search lists are set, so the built-in fallback folders do not come into play and the
    // machine's own lists cannot change the outcome.
    TestSupport::ScopedEnvironment environment({{"HOME", home.Path().c_str()}, {"XDG_CONFIG_HOME", config.c_str()},
        {"XDG_DATA_HOME", data.c_str()}, {"XDG_CONFIG_DIRS", configDirs.c_str()}, {"XDG_DATA_DIRS", dataDir.c_str()}});
    for (const fs::path& folder : {config, configDir, data / "applications", dataDir / "applications"}) {
        fs::create_directories(folder);
    }
    // Each list also names added.desktop under another group. That entry gets installed below, so
    // a lookup that ignored groups would wrongly return it.
    const auto list = [](const std::string& value) {
        return "[Added Associations]\nx-scheme-handler/cvn=added.desktop;\n[Default Applications]\n"
               "x-scheme-handler/cvn=" +
            value + "\n";
    };
    // No list exists yet, and missing files read as empty ones rather than as errors.
    EXPECT_EQ(DefaultHandler("cvn"), std::nullopt);

    // The system's list counts when the user's names nothing installed.
    TestSupport::WriteFileText(config / "mimeapps.list", list("gone.desktop;"));
    TestSupport::WriteFileText(configDir / "mimeapps.list", list("system.desktop;"));
    TestSupport::WriteFileText(dataDir / "applications/system.desktop", "[Desktop Entry]\n");
    TestSupport::WriteFileText(data / "applications/added.desktop", "[Desktop Entry]\n");
    EXPECT_EQ(DefaultHandler("cvn"), "system.desktop");
    // The lists name only "cvn", which must not answer for a longer scheme that begins with it.
    EXPECT_EQ(DefaultHandler("cvns"), std::nullopt);

    // The user's list comes first; within it, the first installed entry.
    TestSupport::WriteFileText(data / "applications/mine.desktop", "[Desktop Entry]\n");
    // The blanks around the first id and the missing last ";" must not matter. Both mine.desktop
    // and system.desktop are installed now, so their order in the list decides.
    TestSupport::WriteFileText(config / "mimeapps.list", list(" gone.desktop ; mine.desktop;system.desktop"));
    EXPECT_EQ(DefaultHandler("cvn"), "mine.desktop");

    fs::remove(data / "applications/mine.desktop");
    fs::remove(dataDir / "applications/system.desktop");
    // Both lists still name their entries, but without the desktop files none of them counts.
    EXPECT_EQ(DefaultHandler("cvn"), std::nullopt);
}

}  // namespace
}  // namespace Platform::UrlSchemeHandlers
