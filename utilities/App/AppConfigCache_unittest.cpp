// Loading a configuration from the local endpoint, falling back to the
// cached "config.json", and keeping that file.

#include "App/AppConfig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "App/AppUniqueLogIdProvider.h"
#include "FileText.h"
#include "ScopedEnvironment.h"
#include "SuiteReleaseServer.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Unprivileged.h"
#include "Utils/Base/TextConversions.h"

namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;

// Load leaves this text in its error argument whenever the manifest URL cannot be fetched, even
// when the cached copy then lets the load succeed.
constexpr wchar_t kUnreachable[] =
    L"Not able to reach the application manifest. Contact your local desktop administrator.";

std::string Manifest(const std::string& name)
{
    return R"({"runtime": {"version": "1.2.3.4"}, "startup_app": {"name": ")" + name + "\"}}";
}

class AppConfigCacheTest : public TestSupport::SuiteReleaseServer {
protected:
    // The install directory is derived from the URL alone, before any manifest name is known. The
    // configuration comes back not yet loaded, so a test can check a failing Load itself.
    std::shared_ptr<AppConfig> Create(const std::string& text) const
    {
        const QEL::AppConfigUrl url(UTF8ToWide(text));
        return CreateAppConfig(QEL::GetAppInstallDirectory(url.GetUrl()), url, false);
    }

    // Loads the configuration and expects the load to succeed.
    std::shared_ptr<AppConfig> Loaded(const std::string& url) const
    {
        auto config = Create(url);
        std::wstring error;
        EXPECT_TRUE(config->Load(error, false)) << WideToUTF8(error);
        return config;
    }

    // Writing the same name again changes what the next fetch of that URL returns.
    static void Serve(const std::string& name, const std::string& content)
    {
        TestSupport::WriteFileText(Server().FilesFolder() / name, content);
    }

    static std::string Cached(const std::shared_ptr<AppConfig>& config)
    {
        return TestSupport::ReadFileText(config->GetCachedConfigPath().AsUTF8());
    }

    TestSupport::TempFolder m_folder;
    // Must stay declared after m_folder: its initializer reads that folder's path, and it is
    // destroyed first.
    TestSupport::ScopedEnvironment m_environment{{"XDG_DATA_HOME", m_folder.Path().c_str()}};
    // The log-id provider the loads build goes with the test.
    ScopedTestingFactory m_logIds{App::AppUniqueLogIdProviderFactory::GetInstance(), {}};
};

TEST_F(AppConfigCacheTest, WithTheEndpointStoppedOnlyACachedCopyLoads)
{
    // This test stops its endpoint, so it runs a server of its own instead of the one the suite
    // shares.
    auto server = std::make_unique<TestSupport::ReleaseServer>();
    TestSupport::WriteFileText(server->FilesFolder() / "app.json", Manifest("My App"));
    const std::string url = server->HttpUrl("/files/app.json");
    const auto fetched = Loaded(url);
    EXPECT_TRUE(fetched->WasManifestLoadedFromUrl());
    server.reset();

    // Has to run before SaveJSONToCache below: with no copy on disk yet, the load has nothing to
    // fall back on.
    const auto uncached = Create(url);
    std::wstring error;
    EXPECT_FALSE(uncached->Load(error, true));
    EXPECT_EQ(error, kUnreachable);
    EXPECT_THAT(WideToUTF8(uncached->GetLoadError()), StartsWith("Error: Failed to connect"));
    EXPECT_FALSE(uncached->WasManifestLoadedFromUrl());

    // The copy lands in the directory the name chose, and is found from the
    // directory named by the hash alone.
    fetched->SaveJSONToCache();
    // The space in "My App" becomes an underscore in the folder name, and "_" and the URL's hash
    // follow.
    EXPECT_EQ(fetched->GetCachedConfigPath().DirName().BaseName().AsUTF8(),
        "My_App_" + QEL::HashAppConfigUrl(UTF8ToWide(url)));
    TestSupport::TestLog log;
    const auto cached = Create(url);
    EXPECT_TRUE(cached->Load(error, true)) << WideToUTF8(error);
    // A load from the cache returns true and still reports the unreachable URL, so success is told
    // by the return value, not by an empty error.
    EXPECT_EQ(error, kUnreachable);
    EXPECT_FALSE(cached->WasManifestLoadedFromUrl());
    EXPECT_FALSE(cached->WasFetchedSecurely());
    EXPECT_EQ(cached->GetName(), L"My App");
    EXPECT_EQ(log.Count("JSON from cached config:"), 1);
}

// A configuration made without an install directory (the check that a
// manifest can be read) falls back on the application's own folder in the
// apps directory only, never on a "config.json" of the working folder.
TEST_F(AppConfigCacheTest, WithoutAnInstallDirectoryOnlyTheAppsFolderCopyIsRead)
{
    const std::string url = Server().HttpUrl("/files/missing.json");
    const QEL::AppConfigUrl appConfigUrl(UTF8ToWide(url));
    // A decoy: with an empty install directory, a bare relative "config.json" would resolve to
    // this file once the working folder is switched.
    TestSupport::WriteFileText(m_folder.Path() / "config.json", Manifest("Planted"));
    const fs::path workingFolder = fs::current_path();
    fs::current_path(m_folder.Path());
    TestSupport::TestLog log;
    std::wstring error;
    const bool planted = CreateAppConfig(Base::FilePath(), appConfigUrl, false)->Load(error, true);
    // The working folder belongs to the whole process, so it is put back before the results are
    // checked.
    fs::current_path(workingFolder);
    EXPECT_FALSE(planted);
    EXPECT_EQ(error, kUnreachable);
    // Load was asked to log the JSON, so the decoy's name would show up here had its text been
    // read.
    EXPECT_EQ(log.Count("Planted"), 0);

    TestSupport::WriteFileTextInNewFolders(
        (QEL::GetNamedAppInstallDirectory(appConfigUrl.GetUrl(), L"Own").Append("config.json")).value(),
        Manifest("Own"));
    const auto own = CreateAppConfig(Base::FilePath(), appConfigUrl, false);
    EXPECT_TRUE(own->Load(error, true)) << WideToUTF8(error);
    EXPECT_EQ(own->GetName(), L"Own");
}

TEST_F(AppConfigCacheTest, AChangeCheckRewritesTheCopyOnlyForAChangedText)
{
    Serve("app.json", Manifest("One"));
    const auto config = Loaded(Server().HttpUrl("/files/app.json"));
    config->SaveJSONToCache();
    ASSERT_EQ(Cached(config), Manifest("One"));

    // With the file gone, any write by the next check would show: an unchanged text must not bring
    // it back.
    fs::remove(config->GetCachedConfigPath().AsUTF8());
    std::wstring newJson;
    EXPECT_FALSE(config->CheckConfigForChanges(newJson));
    EXPECT_FALSE(fs::exists(config->GetCachedConfigPath().AsUTF8()));

    Serve("app.json", Manifest("Two"));
    EXPECT_TRUE(config->CheckConfigForChanges(newJson));
    EXPECT_EQ(newJson, UTF8ToWide(Manifest("Two")));
    EXPECT_EQ(Cached(config), Manifest("Two"));
    // The check updates the file and newJson only; the loaded text and the values parsed from it
    // stay those of the first load.
    EXPECT_EQ(config->GetAppConfigJson(), UTF8ToWide(Manifest("One")));
    EXPECT_EQ(config->GetName(), L"One");
    // The comparison is with the last text seen, now "Two", not with the loaded "One", so the same
    // change is reported once.
    EXPECT_FALSE(config->CheckConfigForChanges(newJson));
}

TEST_F(AppConfigCacheTest, TextBeyondLatinOneIsCachedAsUtf8AndReadBackUnchanged)
{
    // The characters take two, three, four and two bytes in UTF-8, so a narrowing or a wrong
    // length in either direction would alter the text.
    const std::string manifest = R"({"runtime": {"version": "1.2.3.4"}, "startup_app": {"uuid": "Ω € 😀 é"}})";
    Serve("wide.json", manifest);
    const std::string url = Server().HttpUrl("/files/wide.json");
    const auto fetched = Loaded(url);
    fetched->SaveJSONToCache();
    EXPECT_EQ(Cached(fetched), manifest);

    // The server keeps running; a missing file alone is enough to make the load fall back on the
    // copy.
    fs::remove(Server().FilesFolder() / "wide.json");
    const auto cached = Loaded(url);
    EXPECT_FALSE(cached->WasManifestLoadedFromUrl());
    EXPECT_EQ(cached->GetAppConfigJson(), UTF8ToWide(manifest));
    EXPECT_EQ(cached->GetUuid(), L"\u03a9 \u20ac \U0001F600 \u00e9");
}

TEST_F(AppConfigCacheTest, AFailedWriteKeepsTheOldCopy)
{
    // The configuration's folders and the log, for the unprivileged check to
    // reach.
    const TestSupport::UnprivilegedFolder data;
    const TestSupport::ScopedEnvironment dataHome({{"XDG_DATA_HOME", data.Path().c_str()}});
    Serve("app.json", Manifest("One"));
    const std::string url = Server().HttpUrl("/files/app.json");
    Loaded(url)->SaveJSONToCache();
    // Index 1 is just behind the opening brace, so the new key comes first. The name stays "One",
    // which keeps both versions in the same install directory and aims the second save at the
    // first copy.
    std::string two = Manifest("One");
    two.insert(1, R"("offlineAccess": true, )");
    Serve("app.json", two);
    const auto changed = Loaded(url);
    // Proves the new text was loaded; otherwise an unchanged file at the end would say nothing
    // about the failed write.
    ASSERT_TRUE(changed->GetOfflineAccess());

    const fs::path directory = changed->GetCachedConfigPath().DirName().AsUTF8();
    data.HandOver();
    // Without write permission on the directory no temporary file can be created beside the copy,
    // while the copy stays readable. Root would bypass these mode bits, hence the unprivileged
    // run.
    fs::permissions(directory, fs::perms(0555));
    const int status = TestSupport::RunUnprivileged([&] {
        const TestSupport::ScopedEnvironment temporary({{"TMPDIR", data.Path().c_str()}});
        TestSupport::TestLog log;
        changed->SaveJSONToCache();
        const std::string line = "GENERAL | " + WideToUTF8(GetAppLogPrefix(changed->GetAppConfigUrl())) +
            "Failed to create cached config: mkstemp: Permission denied";
        // The outcome travels back as a number: 0 when the line was logged exactly once, otherwise
        // 11.
        return log.Count(line) == 1 ? 0 : 11;
    });
    EXPECT_EQ(status, 0) << "11: no ERROR line about the write";
    EXPECT_EQ(Cached(changed), Manifest("One"));
    // Gives the owner write access again, without which the files inside could not be deleted at
    // cleanup.
    fs::permissions(directory, fs::perms(0700));
}

}  // namespace
