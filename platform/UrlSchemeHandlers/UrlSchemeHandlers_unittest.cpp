#include "platform/UrlSchemeHandlers/UrlSchemeHandlers.h"

#include <gtest/gtest.h>

namespace Platform::UrlSchemeHandlers {
namespace {

TEST(UrlSchemeHandlersTest, SettingADefaultChangesOnlyThatTypesLine)
{
    struct Case {
        const char* name;
        std::string list;
        std::string expected;
    };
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
        EXPECT_EQ(WithDefaultHandler(once, "cvn", "Q.desktop"), once) << c.name;
    }
}

TEST(UrlSchemeHandlersTest, TheEntryRunsTheBundlesExecutableWithTheLinkAsOneArgument)
{
    const auto entry = DesktopEntryText("CorvaneQEL", "/opt/Q/CorvaneQEL.app", {"cvn", "cvns"});
    ASSERT_TRUE(entry.has_value()) << entry.get_error();
    EXPECT_EQ(entry.get_value(),
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=CorvaneQEL\n"
        "Exec=\"/opt/Q/CorvaneQEL.app/Contents/MacOS/CorvaneQEL\" %u\n"
        "MimeType=x-scheme-handler/cvn;x-scheme-handler/cvns;\n"
        "NoDisplay=true\n"
        "Terminal=false\n");

    // Characters that would end the quotes, expand, escape or stand for a
    // field code are escaped; a trailing separator names the same bundle.
    const auto odd = DesktopEntryText("Q", "/a \"b\" $c `d` \\e 50%/CorvaneQEL.app/", {"cvn"});
    ASSERT_TRUE(odd.has_value()) << odd.get_error();
    EXPECT_NE(odd.get_value().find("Exec=\"/a \\\\\"b\\\\\" \\\\$c \\\\`d\\\\` \\\\\\\\e "
                                   "50%%/CorvaneQEL.app/Contents/MacOS/CorvaneQEL\" %u\n"),
        std::string::npos)
        << odd.get_value();

    const auto newline = DesktopEntryText("Q", "/a\nExec=evil/CorvaneQEL.app", {"cvn"});
    ASSERT_TRUE(newline.has_error());
    EXPECT_EQ(newline.get_error(),
        "The path '/a\nExec=evil/CorvaneQEL.app/Contents/MacOS/CorvaneQEL' holds a control character");
}

}  // namespace
}  // namespace Platform::UrlSchemeHandlers
