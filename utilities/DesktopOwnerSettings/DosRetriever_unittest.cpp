#include "DesktopOwnerSettings/DosRetriever.h"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "App/ResourceFactory.h"
#include "Config/MasterConfig.h"
#include "FileText.h"
#include "JsonDict.h"
#include "SuiteReleaseServer.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Registry/FileBasedRegistry.h"

namespace {

using TestSupport::JsonDict;

constexpr std::int64_t kNow = 1'700'000'000'000;
constexpr std::int64_t kExpiry = 2'678'400'000;

const Registry::KeyPath& SettingsKey()
{
    static const Registry::KeyPath key(Registry::HKCU, GetRegistryKeyPath(Settings));
    return key;
}

class DosRetrieverTest : public TestSupport::SuiteReleaseServer {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(DataFolder());
        ResourceFactory::MainObjectResources resources;
        resources.masterConfig = [this] { return &m_config; };
        resources.registry = [this] { return &m_registry; };
        ResourceFactory::BindMainObject(resources);
        SetUrl(Served("dos.json"));
    }
    void TearDown() override { ResourceFactory::BindMainObject(std::nullopt); }

    // The URL of a file of the endpoint, named after the test.
    static std::string Served(const std::string& name) { return Server().HttpUrl("/files/" + FileName(name)); }
    static void Serve(const std::string& name, const std::string& text)
    {
        TestSupport::WriteFileText(Server().FilesFolder() / FileName(name), text);
    }
    static void StopServing(const std::string& name)
    {
        std::filesystem::remove(Server().FilesFolder() / FileName(name));
    }
    static std::string FileName(const std::string& name)
    {
        return testing::UnitTest::GetInstance()->current_test_info()->name() + ("." + name);
    }

    void SetUrl(const std::string& url) { m_config.SetDesktopOwnerSettings(UTF8ToWide(url)); }
    // A retriever as start-up builds it, at the time now.
    std::unique_ptr<DesktopOwnerSettings::DosRetriever> Retriever(std::int64_t now = kNow)
    {
        return std::make_unique<DesktopOwnerSettings::DosRetriever>(
            &m_resources, Base::FilePath(DataFolder().string()), [now] { return now; });
    }
    // The document of a fresh retriever's Run.
    Base::QelValue::Dict Run(std::int64_t now = kNow)
    {
        auto retriever = Retriever(now);
        retriever->Run();
        return retriever->GetDos();
    }

    std::filesystem::path DataFolder() const { return m_folder.Path() / "data"; }
    std::filesystem::path LocalCopy() const { return DataFolder() / "registry_dos_local.json"; }
    std::optional<std::string> Value(const char* name) const
    {
        auto value = m_registry.GetStringValue(SettingsKey(), name);
        return value.has_value() ? std::optional<std::string>(value.get_value()) : std::nullopt;
    }
    void SetValue(const char* name, const std::string& value) const
    {
        ASSERT_FALSE(m_registry.SetStringValue(SettingsKey(), name, value).has_error());
    }

    TestSupport::TempFolder m_folder;
    MasterConfig m_config;
    FileBasedRegistry m_registry{Base::FilePath((m_folder.Path() / "machine.plist").string()),
        Base::FilePath((m_folder.Path() / "user.plist").string())};
    ResourceFactory m_resources;
};

ino_t Inode(const std::filesystem::path& path)
{
    struct stat status = {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_ino;
}

TEST_F(DosRetrieverTest, KeepsTheDownloadAndServesItWhenTheUrlFails)
{
    // Characters beyond one byte survive the copy.
    const std::string document =
        "{\"contactInfo\": {\"email\": \"\xe7\xae\xa1\xe7\x90\x86@example.com \xe2\x82\xac\"}}";
    Serve("dos.json", document);
    TestSupport::TestLog log;
    auto first = Retriever();
    first->Run();
    EXPECT_EQ(first->GetDos(), JsonDict(UTF8ToWide(document)));
    EXPECT_TRUE(first->HasDos());
    EXPECT_FALSE(first->IsUsingLocalDos());
    EXPECT_EQ(log.Count("VERBOSE | Using Cloud DesktopOwnerSettings."), 1);
    EXPECT_EQ(log.Count("VERBOSE | Saving DesktopOwnerSettings locally."), 1);
    EXPECT_EQ(JsonDict(UTF8ToWide(TestSupport::ReadFileText(LocalCopy()))), first->GetDos());
    EXPECT_EQ(Value("dosLastAccessed"), std::to_string(kNow));
    const std::optional<std::string> hash = Value("dosRegistryVerification");
    ASSERT_TRUE(hash);

    // The same document again: only the time of access changes.
    const ino_t copy = Inode(LocalCopy());
    EXPECT_EQ(Run(kNow + 5), first->GetDos());
    EXPECT_EQ(log.Count("Saving DesktopOwnerSettings locally."), 1);
    EXPECT_EQ(Inode(LocalCopy()), copy);
    EXPECT_EQ(Value("dosRegistryVerification"), hash);
    EXPECT_EQ(Value("dosLastAccessed"), std::to_string(kNow + 5));

    StopServing("dos.json");
    auto local = Retriever(kNow + 10);
    local->Run();
    EXPECT_EQ(local->GetDos(), first->GetDos());
    EXPECT_TRUE(local->HasDos());
    EXPECT_TRUE(local->IsUsingLocalDos());
    EXPECT_EQ(log.Count("VERBOSE | Using Local DesktopOwnerSettings."), 1);
    EXPECT_EQ(Value("dosLastAccessed"), std::to_string(kNow + 5));
}

TEST_F(DosRetrieverTest, RefusesAnEditedCopyAndRewritesItAtTheNextDownload)
{
    Serve("dos.json", "{\"a\": 1}");
    Run();
    TestSupport::WriteFileText(LocalCopy(), "{\"a\": 2}");
    StopServing("dos.json");
    TestSupport::TestLog log;
    auto retriever = Retriever();
    retriever->Run();
    EXPECT_FALSE(retriever->HasDos());
    EXPECT_TRUE(retriever->GetDos().empty());
    EXPECT_EQ(log.Count("VERBOSE | Local DesktopOwnerSettings has been modified."), 1);
    EXPECT_EQ(log.Count("VERBOSE | Could not retrieve DesktopOwnerSettings from url or Local Version."), 1);
    EXPECT_EQ(TestSupport::ReadFileText(LocalCopy()), "{\"a\": 2}");

    Serve("dos.json", "{\"a\": 1}");
    Run();
    EXPECT_EQ(log.Count("Saving DesktopOwnerSettings locally."), 1);
    EXPECT_EQ(JsonDict(UTF8ToWide(TestSupport::ReadFileText(LocalCopy()))), JsonDict(L"{\"a\": 1}"));

    // Without its hash the copy counts as edited too.
    ASSERT_FALSE(m_registry.RemoveValue(SettingsKey(), "dosRegistryVerification").has_error());
    StopServing("dos.json");
    EXPECT_TRUE(Run().empty());
    EXPECT_EQ(log.Count("Local DesktopOwnerSettings has been modified."), 2);
}

TEST_F(DosRetrieverTest, ABodyThatIsNoObjectFallsBackToTheCopy)
{
    Serve("dos.json", "{\"a\": 1}");
    Run();
    TestSupport::TestLog log;
    for (const char* body : {"[1, 2]", "not json"}) {
        Serve("dos.json", body);
        EXPECT_EQ(Run(kNow + 1), JsonDict(L"{\"a\": 1}")) << body;
    }
    EXPECT_EQ(log.Count("VERBOSE | Successfully retrieved DesktopOwnerSettings, but unable to parse DOS JSON: JSON is "
                        "not a dictionary"),
        1);
    EXPECT_EQ(log.Count("VERBOSE | Successfully retrieved DesktopOwnerSettings, but unable to parse DOS JSON: JSON "
                        "parse error: "),
        1);
    EXPECT_EQ(log.Count("Using Local DesktopOwnerSettings."), 2);
    EXPECT_EQ(Value("dosLastAccessed"), std::to_string(kNow));

    // A URL that is not a standard URL is not asked; the copy serves.
    SetUrl("/etc/dos.json");
    EXPECT_EQ(Run(), JsonDict(L"{\"a\": 1}"));
    EXPECT_EQ(log.Count("VERBOSE | Desktop Owner Settings url: /etc/dos.json; is invalid"), 1);
}

TEST_F(DosRetrieverTest, TheCopyServesForThirtyOneDays)
{
    Serve("dos.json", "{\"a\": 1}");
    Run();
    StopServing("dos.json");
    TestSupport::TestLog log;
    const struct {
        std::int64_t now;
        bool served;
    } cases[] = {
        {kNow + kExpiry - 1, true},
        {kNow + kExpiry, false},
        {kNow + 40 * kExpiry, false},
        {kNow - 1000, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(c.now).empty(), !c.served) << c.now - kNow;
    }
    EXPECT_EQ(log.Count("GENERAL | It has been 31 day(s) since Desktop Owner Settings were cached. The cached copy has "
                        "expired."),
        1);
    EXPECT_EQ(log.Count("GENERAL | It has been 1240 day(s) since"), 1);

    SetValue("dosLastAccessed", "yesterday");
    EXPECT_TRUE(Run().empty());
    EXPECT_EQ(log.Count("VERBOSE | Invalid value of dosLastAccessed in registry."), 1);
    EXPECT_EQ(log.Count("Failed to read cache time DOS was last accessed"), 0);
}

TEST_F(DosRetrieverTest, AnEmptyUrlRemovesTheCopyAndItsHash)
{
    Serve("dos.json", "{\"a\": 1}");
    auto retriever = Retriever();
    retriever->Run();
    SetUrl("");
    TestSupport::TestLog log;
    retriever->SetDosUrl(L"");
    retriever->Run();
    EXPECT_EQ(log.Count("VERBOSE | DesktopOwnerSettings url is empty."), 1);
    EXPECT_FALSE(retriever->HasDos());
    EXPECT_EQ(retriever->GetDos(), JsonDict(L"{\"a\": 1}"));
    EXPECT_FALSE(std::filesystem::exists(LocalCopy()));
    EXPECT_EQ(Value("dosRegistryVerification"), std::nullopt);
    EXPECT_EQ(Value("dosLastAccessed"), std::to_string(kNow));

    // HasDos stays false when a later run downloads a document.
    retriever->SetDosUrl(UTF8ToWide(Served("dos.json")));
    retriever->Run();
    EXPECT_FALSE(retriever->HasDos());
    EXPECT_EQ(retriever->GetDos(), JsonDict(L"{\"a\": 1}"));
}

TEST_F(DosRetrieverTest, MergesTheOverrideIntoTheSystemApplications)
{
    const std::string document = R"({"desktopSettings": {"systemApps": {
        "one": {"version": "1.0.0.0", "assetsUrl": "https://assets/one"},
        "two": {"version": "2.0.0.0"}}}})";
    const struct {
        const char* document;
        const char* override;
        const wchar_t* expected;
        const char* line;
    } cases[] = {
        {document.c_str(), R"({"one": {"version": "1.1.0.0"}, "two": ["x"], "three": {"version": "3"}})",
            LR"({"desktopSettings": {"systemApps": {"one": {"version": "1.1.0.0", "assetsUrl": "https://assets/one"},
                "two": ["x"], "three": {"version": "3"}}}})",
            "VERBOSE | About to merge {"},
        {R"({"x": 1})", R"({"one": {}})", LR"({"x": 1, "desktopSettings": {"systemApps": {"one": {}}}})",
            "VERBOSE | with {"},
        {R"({"desktopSettings": [1]})", R"({"one": {}})", LR"({"desktopSettings": [1]})",
            "VERBOSE | Unexpected value type for desktopSettings:"},
        {R"({"desktopSettings": {"systemApps": 5}})", R"({"one": {}})", LR"({"desktopSettings": {"systemApps": 5}})",
            "VERBOSE | Unexpected value type for corvaneSystemApplications:"},
        {R"({"x": 1})", "[]", LR"({"x": 1})",
            "VERBOSE | Unable to parse Environment Override JSON: JSON is not a "
            "dictionary"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        Serve("dos.json", c.document);
        Serve("override.json", c.override);
        m_config.SetOverrideEnvUrl(UTF8ToWide(Served("override.json")));
        TestSupport::TestLog log;
        EXPECT_EQ(Run(), JsonDict(c.expected));
        EXPECT_EQ(log.Count(c.line), 1);
        // The copy never holds the override.
        EXPECT_EQ(JsonDict(UTF8ToWide(TestSupport::ReadFileText(LocalCopy()))), JsonDict(UTF8ToWide(c.document)));
    }
}

TEST_F(DosRetrieverTest, TheOverrideAloneWhenNoDocumentCame)
{
    Serve("override.json", R"({"one": {"version": "1"}})");
    m_config.SetOverrideEnvUrl(UTF8ToWide(Served("override.json")));
    auto retriever = Retriever();
    // The URL is read when the retriever is made.
    m_config.SetOverrideEnvUrl(L"");
    retriever->Run();
    EXPECT_FALSE(retriever->HasDos());
    EXPECT_EQ(retriever->GetDos(), JsonDict(LR"({"desktopSettings": {"systemApps": {"one": {"version": "1"}}}})"));

    // An override that cannot be fetched is logged without credentials and
    // leaves the document alone.
    const std::string unreachable = "http://user:secret@127.0.0.1:1/override.json";
    m_config.SetOverrideEnvUrl(UTF8ToWide(unreachable));
    Serve("dos.json", "{\"a\": 1}");
    TestSupport::TestLog log;
    EXPECT_EQ(Run(), JsonDict(L"{\"a\": 1}"));
    EXPECT_EQ(log.Count("VERBOSE | Unable to access environment override url:http://127.0.0.1:1/override.json"), 1);
    EXPECT_EQ(log.Contents().find("secret"), std::string::npos);

    // Without an override URL nothing is fetched or logged about it.
    m_config.SetOverrideEnvUrl(L"");
    EXPECT_EQ(Run(), JsonDict(L"{\"a\": 1}"));
    EXPECT_EQ(log.Count("Unable to access environment override url:"), 1);
    EXPECT_EQ(log.Count("About to merge"), 0);
}

}  // namespace
