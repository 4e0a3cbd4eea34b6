/*
 * Checks how a received manifest URL is normalised and how the result names folders on disk. Most
 * cases are tables of input text and expected getter results, with the text put in the failure
 * trace. The file and directory cases use a real temporary file and set environment variables,
 * because those results depend on the machine. Expected hashes and paths are written out as
 * literals where they must stay stable between releases.
 */
#include "App/AppConfigUrl.h"

#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "FileText.h"
#include "ScopedEnvironment.h"
#include "TempFolder.h"
#include "Utils/Base/CommandLine.h"
#include "Utils/CommandLine/CommandLineInfo.h"

namespace {

// Puts a program path in front, as in argv, so that the given arguments start at index 1. The list
// is taken by value because the insert changes it.
CommandLineInfo CommandLineWith(std::vector<std::wstring> args)
{
    args.insert(args.begin(), L"/Applications/CorvaneQEL.app/Contents/MacOS/CorvaneQEL");
    return CommandLineInfo(Base::CommandLine::FromTokens(args), L"");
}

TEST(AppConfigUrlTest, HashIsSha256OfTheUtf8Text)
{
    // Fixed digests, not recomputed ones: a change of algorithm, letter case or text encoding
    // would rename the folders of installed applications, and it fails here.
    EXPECT_EQ(QEL::HashAppConfigUrl(L""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(QEL::HashAppConfigUrlWide(L"abc"), L"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // "é" is hashed as its two UTF-8 bytes.
    EXPECT_EQ(QEL::HashAppConfigUrl(L"\u00e9"), "4a99557e4033c3539de2eb65472017cad5f9557f7a0625a09f1c3f6e2ba69c4c");
}

TEST(AppConfigUrlTest, ParseNormalisesTheUrlAndTakesOutDollarParameters)
{
    const struct {
        std::wstring text;
        std::wstring url;
        std::wstring userArgs;
        std::wstring protocol;
        std::map<std::wstring, std::wstring> parameters;
    } cases[] = {
        {L"cvns://H/app.json?$$a=1&b=2&$$c=3", L"https://H/app.json?b=2", L"a=1&c=3", L"cvns-protocol",
            {{L"a", L"1"}, {L"c", L"3"}}},
        {L"CVNS://h/app.json", L"https://h/app.json", L"", L"cvns-protocol", {}},
        {L"cvn://h/app.json?x=1", L"http://h/app.json?x=1", L"", L"cvn-protocol", {}},
        {L"http://h/app.json", L"http://h/app.json", L"", L"http-protocol", {}},
        {L"https://h/app.json", L"https://h/app.json", L"", L"https-protocol", {}},
        // A trailing "?" stays; "$$" alone is an ordinary piece of the query.
        {L"https://h/app.json?", L"https://h/app.json?", L"", L"https-protocol", {}},
        {L"https://h/app.json?$$", L"https://h/app.json?$$", L"", L"https-protocol", {}},
        // Only "$$" parameters: the "?" goes too.
        {L"https://h/app.json?$$x=1", L"https://h/app.json", L"x=1", L"https-protocol", {{L"x", L"1"}}},
        // Empty pieces vanish.
        {L"https://h/app.json?x=1&&y=2", L"https://h/app.json?x=1&y=2", L"", L"https-protocol", {}},
        {L"https://h/app.json?&x=1&", L"https://h/app.json?x=1", L"", L"https-protocol", {}},
        // "$$" inside a value is no parameter.
        {L"https://h/app.json?q=a$$b", L"https://h/app.json?q=a$$b", L"", L"https-protocol", {}},
        // A later value replaces an earlier one; both go to the runtime.
        {L"https://h/app.json?$$a=1&$$a=2", L"https://h/app.json", L"a=1&a=2", L"https-protocol", {{L"a", L"2"}}},
        // The value is everything after the first "="; a piece without "="
        // names itself.
        {L"https://h/app.json?$$a=b=c&$$flag", L"https://h/app.json", L"a=b=c&flag", L"https-protocol",
            {{L"a", L"b=c"}, {L"flag", L"flag"}}},
    };
    // Has no --user-request-uri, so GetUserAppConfigArgs returns just the joined "$$" parameters
    // and can be compared with the userArgs column.
    const auto commandLine = CommandLineWith({});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QEL::AppConfigUrl url(c.text);
        EXPECT_TRUE(url.IsValid());
        EXPECT_EQ(url.GetOriginalUrl(), c.text);
        EXPECT_EQ(url.GetUrl(), c.url);
        EXPECT_EQ(url.GetUserAppConfigArgs(commandLine), c.userArgs);
        EXPECT_EQ(url.GetProtocolName(), c.protocol);
        EXPECT_EQ(url.IsCvnProtocol(), c.protocol == L"cvn-protocol" || c.protocol == L"cvns-protocol");
        for (const auto& [name, value] : c.parameters) {
            EXPECT_EQ(url.GetParameter(name), value) << name;
        }
        EXPECT_EQ(url.GetParameter(L"absent"), L"");
    }
}

TEST(AppConfigUrlTest, LocalFilesAndUnusableTexts)
{
    TestSupport::TempFolder folder;
    const auto manifest = folder.Path() / "app.json";
    TestSupport::WriteFileText(manifest, "{}");

    const QEL::AppConfigUrl local(manifest.wstring());
    EXPECT_TRUE(local.IsValid());
    EXPECT_EQ(local.GetUrl(), L"file://" + manifest.wstring());
    EXPECT_EQ(local.GetProtocolName(), L"");

    // Invalid objects keep what they were given, but hand out no parameter.
    for (const std::wstring text : {L"", L"no/such/app.json", L"no/such/app.json?$$a=1"}) {
        SCOPED_TRACE(text);
        const QEL::AppConfigUrl url(text);
        EXPECT_FALSE(url.IsValid());
        EXPECT_EQ(url.GetOriginalUrl(), text);
        EXPECT_EQ(url.GetUrl(), L"");
        // For the third text the map does hold a=1, because the query is split before the path
        // proves unusable; GetParameter holds it back on account of the invalid state.
        EXPECT_EQ(url.GetParameter(L"a"), L"");
    }
    const QEL::AppConfigUrl unset;
    EXPECT_FALSE(unset.IsValid());
    EXPECT_EQ(unset.GetOriginalUrl(), L"");
    EXPECT_EQ(unset.GetProtocolName(), L"");
}

TEST(AppConfigUrlTest, UserRequestUriIsReencodedAndAppended)
{
    const QEL::AppConfigUrl withArgs(L"cvns://h/app.json?$$a=1");
    const QEL::AppConfigUrl withoutArgs(L"cvns://h/app.json");
    // The value mixes raw characters with an existing escape. The space becomes %20 and ":"
    // becomes %3A, while %2B stays %2B and does not turn into %252B.
    const auto commandLine = CommandLineWith({L"--user-request-uri=myapp://open?x=a b%2Bc"});
    EXPECT_EQ(withArgs.GetUserAppConfigArgs(commandLine), L"a=1&userRequestUri=myapp%3A%2F%2Fopen%3Fx%3Da%20b%2Bc");
    EXPECT_EQ(withoutArgs.GetUserAppConfigArgs(commandLine), L"userRequestUri=myapp%3A%2F%2Fopen%3Fx%3Da%20b%2Bc");
}

TEST(AppConfigUrlTest, StreamsBothTexts)
{
    std::wostringstream out;
    out << QEL::AppConfigUrl(L"cvns://h/app.json?$$a=1");
    // The received text comes first and still shows its "$$" parameter; the normalised one has
    // lost it.
    EXPECT_EQ(out.str(), L"AppConfigUrl[cvns://h/app.json?$$a=1 https://h/app.json]");
}

TEST(AppConfigUrlTest, InstallDirectoriesAreNamedByTheHash)
{
    // The apps directory follows XDG_DATA_HOME when it is set, so the paths below start with
    // /home/u/data whoever runs the test.
    TestSupport::ScopedEnvironment environment({{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/home/u/data"}});
    const std::wstring url = L"https://h/app.json";
    const std::string hash = QEL::HashAppConfigUrl(url);

    EXPECT_EQ(QEL::GetAppInstallDirectory(url), Base::FilePath("/home/u/data/Corvane/qel/apps/" + hash));
    EXPECT_EQ(QEL::GetNamedAppInstallDirectory(url, L"My App"),
        Base::FilePath("/home/u/data/Corvane/qel/apps/My_App_" + hash));
}

TEST(AppConfigUrlTest, AppNamesForDirectories)
{
    const struct {
        std::wstring name;
        bool valid;
    } cases[] = {
        {L"My App", true},
        {L"a", true},
        {L"abcdefghijklmnopqrstuvwxyz-_ 019", true},  // 32 characters
        {L"abcdefghijklmnopqrstuvwxyz-_ 0189", false},  // 33 characters
        {L"", false},
        {L"caf\u00e9", false},
        {L"my.app", false},
        {L"a/b", false},
        {L"line\nbreak", false},
    };
    for (const auto& c : cases) {
        // A failure prints the length, which tells the 32 and 33 character rows on either side of
        // the limit apart.
        EXPECT_EQ(QEL::IsValidAppName(c.name), c.valid) << c.name.size();
    }
}

}  // namespace
