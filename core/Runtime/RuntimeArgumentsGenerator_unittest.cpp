// The switches of a runtime: the merge of the three user texts, the fixed
// switches, the user-data folder, the debugging switches, the one-line form,
// and what an application contributes.

#include "Runtime/RuntimeArgumentsGenerator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "AppObjectHost.h"
#include "Config/MasterConfig.h"
#include "ReleaseServer.h"
#include "ScopedEnvironment.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Utils/Base/TextConversions.h"

namespace {

using ArgumentMap = RuntimeArgumentsGenerator::ArgumentMap;

class RuntimeArgumentsGeneratorTest : public ::testing::Test {
protected:
    // The default user-data folder of this test.
    std::wstring DefaultUserDataDir() const { return UTF8ToWide((m_data.Path() / "Corvane").string()); }

    // The map with the fixed switches of an input of defaults, and the
    // default user-data folder.
    ArgumentMap WithFixed(ArgumentMap arguments) const
    {
        // The three NA values are the defaults of RuntimeArgumentsInput. A case that expects
        // another user-data folder lists all four switches itself, without this helper.
        arguments.insert({{L"--startup-url", L"NA"}, {L"--version-keyword", L"NA"}, {L"--local-startup-url", L"NA"},
            {L"--user-data-dir", DefaultUserDataDir()}});
        return arguments;
    }

    TestSupport::TempFolder m_data;
    // m_data is declared first because its path is read here. With XDG_DATA_HOME set to it, the
    // default user-data folder becomes Corvane below the temporary folder instead of one in the
    // person's home.
    TestSupport::ScopedEnvironment m_environment{{{"XDG_DATA_HOME", m_data.Path().c_str()}}};
    MasterConfig m_config;
};

TEST_F(RuntimeArgumentsGeneratorTest, MergesTheThreeTextsAndSetsTheFixedSwitches)
{
    // The first row in steps: the manifest joins the registry switches, giving --a=reg, --b=reg
    // and --m=man; these then join the command line, where --a=cmd is already present, so the
    // result is cmd, reg, an empty --c and man. In the row that drops debugging switches, the
    // manifest's port 4 and pipe go before the merge, so port 1 of the command line remains, and
    // the three --inspect switches go after it.
    const struct {
        const char* name;
        std::wstring commandLine;
        std::wstring registry;
        std::wstring manifest;
        std::wstring runtimeCache;
        bool unsafeDebugging;
        ArgumentMap expected;
    } cases[] = {
        {"the command line wins", L" --a=cmd --c ", L"--a=reg --b=reg", L"--a=man --b=man --m=man", L"", false,
            WithFixed({{L"--a", L"cmd"}, {L"--b", L"reg"}, {L"--c", L""}, {L"--m", L"man"}})},
        {"the system's values replace user values", L"--startup-url=x", L"--version-keyword=y",
            L"--local-startup-url=z", L"", false, WithFixed({})},
        {"the runtime cache replaces a user folder", L"--user-data-dir=/mine", L"", L"", L"/cache\\", false,
            {{L"--startup-url", L"NA"}, {L"--version-keyword", L"NA"}, {L"--local-startup-url", L"NA"},
                {L"--user-data-dir", L"/cache"}}},
        {"a user folder stays", L"", L"--user-data-dir=/mine", L"", L"", false,
            {{L"--startup-url", L"NA"}, {L"--version-keyword", L"NA"}, {L"--local-startup-url", L"NA"},
                {L"--user-data-dir", L"/mine"}}},
        {"a trailing slash stays", L"", L"", L"--user-data-dir=/mine/", L"", false,
            {{L"--startup-url", L"NA"}, {L"--version-keyword", L"NA"}, {L"--local-startup-url", L"NA"},
                {L"--user-data-dir", L"/mine/"}}},
        {"debugging switches dropped", L"--inspect --remote-debugging-port=1", L"--inspect-brk=2",
            L"--inspect-port=3 --remote-debugging-port=4 --remote-debugging-pipe", L"", false,
            WithFixed({{L"--remote-debugging-port", L"1"}})},
        {"the registry may open remote debugging", L"", L"--remote-debugging-port=5", L"--remote-debugging-pipe", L"",
            false, WithFixed({{L"--remote-debugging-port", L"5"}})},
        {"unsafe debugging keeps them all", L"--inspect", L"--inspect-brk=2",
            L"--inspect-port=3 --remote-debugging-port=4", L"", true,
            WithFixed({{L"--inspect", L""}, {L"--inspect-brk", L"2"}, {L"--inspect-port", L"3"},
                {L"--remote-debugging-port", L"4"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The generator reads this through its pointer when the map is built, so it must be set
        // before that call.
        m_config.SetEnableUnsafeBrowserProcessDebugging(c.unsafeDebugging);
        // The registry text and the cache folder are fixed at construction, so each row needs a
        // generator of its own.
        const RuntimeArgumentsGenerator generator(c.registry, c.runtimeCache, &m_config);
        RuntimeArgumentsInput input;
        input.commandLineRuntimeArguments = c.commandLine;
        input.manifestRuntimeArguments = c.manifest;
        EXPECT_EQ(generator.GenerateRuntimeArgumentsMap(input), c.expected);
    }
}

// What the person and the administrator wrote reads the environment; a
// manifest's text reads HOME alone, and every other name reaches the
// runtime as written.
TEST_F(RuntimeArgumentsGeneratorTest, AManifestReadsNoVariableButHome)
{
    // HOME is fixed so that ~ and $HOME have a known result. The fixture's XDG_DATA_HOME stays in
    // force, so the default user-data folder does not follow it.
    TestSupport::ScopedEnvironment environment({{"HOME", "/home/tester"}, {"QEL_TEST_SECRET", "s3cret"}});
    const RuntimeArgumentsGenerator generator(L"--r=${QEL_TEST_SECRET} --rh=~/x", L"", &m_config);
    RuntimeArgumentsInput input;
    input.commandLineRuntimeArguments = L"--c=$QEL_TEST_SECRET";
    // The manifest tries the plain form, the braces, the tilde and quoted values. --mh mixes both
    // kinds of name in one value: $HOME is replaced and the name after it stays as text. The
    // double quotes around a value are taken off by the parser, as --mb and --mq show.
    input.manifestRuntimeArguments =
        L"--m=$QEL_TEST_SECRET --mb=\"${QEL_TEST_SECRET}\" --mh=$HOME/$QEL_TEST_SECRET --mt=~/x --mq=\"${HOME}\"";
    EXPECT_EQ(generator.GenerateRuntimeArgumentsMap(input),
        WithFixed({{L"--c", L"s3cret"}, {L"--r", L"s3cret"}, {L"--rh", L"/home/tester/x"},
            {L"--m", L"$QEL_TEST_SECRET"}, {L"--mb", L"${QEL_TEST_SECRET}"},
            {L"--mh", L"/home/tester/$QEL_TEST_SECRET"}, {L"--mt", L"/home/tester/x"}, {L"--mq", L"/home/tester"}}));
}

TEST_F(RuntimeArgumentsGeneratorTest, ListAndLineForms)
{
    const RuntimeArgumentsGenerator generator(L"--flag --plain=ab", L"", &m_config);
    RuntimeArgumentsInput input;
    // Three values that quoting treats differently: one with a blank and no quotes, one already
    // quoted and one with an opening quote alone.
    input.startupUrl = L"http://127.0.0.1/app one.json";
    input.versionKeyword = L"\"stable\"";
    input.localStartupUrl = L"\"/apps/config.json";
    const std::wstring userDataDir = L"--user-data-dir=" + DefaultUserDataDir();

    std::vector<std::wstring> list = generator.GenerateRuntimeArguments(input);
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list,
        (std::vector<std::wstring>{L"--flag", L"--local-startup-url=\"/apps/config.json", L"--plain=ab",
            L"--startup-url=http://127.0.0.1/app one.json", userDataDir, L"--version-keyword=\"stable\""}));

    // Each argument followed by one blank, in the map's order.
    const std::vector<std::wstring> quoted = {L"--flag", L"--local-startup-url=\"/apps/config.json\"", L"--plain=ab",
        L"--startup-url=\"http://127.0.0.1/app one.json\"", L"--user-data-dir=\"" + DefaultUserDataDir() + L"\"",
        L"--version-keyword=\"stable\""};
    const std::wstring line = generator.GenerateRuntimeArgumentsLine(input);
    std::size_t length = 0;
    for (const std::wstring& argument : quoted) {
        // The argument that comes first has no blank in front, so the start of the line is tried
        // too. Elsewhere a blank is needed on both sides, which keeps a part of a longer argument
        // from matching.
        EXPECT_TRUE(line.starts_with(argument + L" ") || line.find(L" " + argument + L" ") != std::wstring::npos)
            << WideToUTF8(argument);
        length += argument.size() + 1;
    }
    // With every expected argument found, an equal length leaves no room for a further switch or
    // blank.
    EXPECT_EQ(line.size(), length);
}

TEST_F(RuntimeArgumentsGeneratorTest, WhatAnApplicationContributes)
{
    TestSupport::ReleaseServer server;
    TestSupport::AppObjectHost host;
    // The ID is stored under the plain manifest URL. It turns up as the prefix of the log line and
    // as the value of --log-app-unique-id.
    host.SetLogIds({{UTF8ToWide(server.HttpUrl("/files/gen.json")), L"123456"}});
    const std::string manifest =
        R"({"runtime": {"version": "stable", "arguments": "--from-manifest=1"}, "startup_app": {"name": "Gen"}})";
    const std::wstring url = TestSupport::AppObjectHost::Serve(server, "gen.json", manifest);
    const RuntimeArgumentsGenerator generator(L"--from-registry=1", L"", &host.masterConfig);

    EXPECT_EQ(generator.DetermineAppsInput(nullptr).startupUrl, L"NA");
    EXPECT_EQ(generator.DetermineAppsInput(nullptr).versionKeyword, L"NA");
    EXPECT_EQ(generator.DetermineAppsInput(nullptr).localStartupUrl, L"NA");

    const struct {
        const char* name;
        std::wstring url;
        std::wstring commandLineArguments;
        int refusedLines;
    } cases[] = {
        {"by its URL", url + L"?$$user=me", L"--from-command-line=1", 0},
        {"by a link", L"cvn" + url.substr(4) + L"?$$user=me", L"", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TestLog log;
        const auto app = host.Make(c.url, {L"--runtime-arguments=--from-command-line=1"});
        const RuntimeArgumentsInput input = generator.DetermineAppsInput(app);
        // The query and the cvn scheme are gone: the startup URL is the plain manifest URL in both
        // cases.
        EXPECT_EQ(input.startupUrl, url);
        EXPECT_EQ(input.versionKeyword, L"stable");
        EXPECT_EQ(input.localStartupUrl, app->GetCachedConfigPath().AsWString());
        EXPECT_TRUE(std::filesystem::path(input.localStartupUrl).is_absolute());
        EXPECT_EQ(input.manifestRuntimeArguments, app->GetRuntimeArguments());
        EXPECT_EQ(input.commandLineRuntimeArguments, c.commandLineArguments);
        EXPECT_EQ(log.Count("VERBOSE | 123456 | --runtime-arguments flag was detected in an app that was launched "
                            "from a cvn:// or cvns:// protocol; this argument will not be passed to the runtime for "
                            "security reasons"),
            c.refusedLines);

        const ArgumentMap arguments = generator.GenerateRuntimeArgumentsMap(input);
        EXPECT_EQ(arguments.count(L"--from-command-line"), c.commandLineArguments.empty() ? 0u : 1u);
        EXPECT_EQ(arguments.at(L"--from-registry"), L"1");
        EXPECT_EQ(arguments.at(L"--from-manifest"), L"1");
        // The generator adds neither this switch nor the next. The command-line text was checked
        // above and the registry text is fixed, so both arrive with what GetRuntimeArguments
        // returns, although the served manifest lists only --from-manifest.
        EXPECT_TRUE(arguments.at(L"--user-app-config-args").starts_with(L"user=me"));
        EXPECT_EQ(arguments.at(L"--log-app-unique-id"), L"123456");
    }
}

}  // namespace
