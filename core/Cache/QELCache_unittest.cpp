/*
 * Runs the cache against real files in a temporary folder and checks both what its getters return
 * and what ends up on disk. The fixture opens caches on one path, so a test can write a file by
 * hand, open it, change it, save it and parse the result. Log lines and assertions are captured by
 * recorders that must exist before the call they observe. One test kills a saving child process,
 * and another shares a cache between threads.
 */
#include "Cache/QELCache.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "AssertRecorder.h"
#include "FileText.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Utils/Base/Hash.h"
#include "Utils/Base/StringUtil.h"
#include "Utils/FileSystem/FileSystem.h"

namespace {

namespace fs = std::filesystem;
using QEL::Models::QELCache;
using TestSupport::ReadFileText;
using TestSupport::WriteFileText;

// The document a first Save is expected to write. Tests compare it as a whole, so a new default in
// the cache must be added here too.
Base::QelValue::Dict Defaults()
{
    return Base::QelValue::Dict()
        .Set(L"isFirstTimeRunning", true)
        .Set(L"supportDialogEnabled", true)
        .Set(L"supportEmail", L"")
        .Set(L"version", L"0");
}

// Open can be called several times in one test; each call gives a separate cache that loads the
// file as it is at that moment.
class QELCacheTest : public testing::Test {
protected:
    std::unique_ptr<QELCache> Open()
    {
        return std::make_unique<QELCache>(std::make_shared<FileSystem>(), m_file.wstring());
    }

    // Parses the file itself instead of asking a cache, so a fault in loading cannot hide one in
    // saving. A failed parse is reported and gives an empty dictionary, which lets the test run
    // on.
    Base::QelValue::Dict Saved()
    {
        auto parsed = Base::ParseJsonDict(UTF8ToWide(ReadFileText(m_file)));
        EXPECT_TRUE(parsed.has_value());
        return parsed.has_value() ? parsed.get_value() : Base::QelValue::Dict();
    }

    // Must be declared before m_file, whose initializer calls Path() on it.
    TestSupport::TempFolder m_folder;
    fs::path m_file = m_folder.Path() / "cache.dat";
};

TEST_F(QELCacheTest, FirstRunSavesTheDefaultsPrettyPrinted)
{
    auto cache = Open();
    // Opening a cache without a file must not create one; the defaults exist in memory until Save.
    EXPECT_FALSE(fs::exists(m_file));
    EXPECT_EQ(cache->GetVersion(), L"0");
    EXPECT_TRUE(cache->GetIsFirstTimeRunning());
    ASSERT_TRUE(cache->Save());
    EXPECT_EQ(ReadFileText(m_file), WideToUTF8(Base::WriteJson(Defaults(), true)));
    // The first quote in the file must open the isFirstTimeRunning entry. This pins both the order
    // of the keys and the spaces around the colon.
    EXPECT_EQ(ReadFileText(m_file).find("\"isFirstTimeRunning\" : true"), ReadFileText(m_file).find('"'));
    // Read and write for the owner and nothing for group or others, that is mode 0600.
    EXPECT_EQ(fs::status(m_file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(QELCacheTest, ChangesSurviveSaveAndReload)
{
    {
        // The block ends this cache before the next one opens, so the values checked below can
        // come only from the file.
        auto cache = Open();
        cache->SetAppHash(L"https://a.test/app.json");
        cache->SetLastUsedRuntime(L"https://a.test/app.json", L"30.1.2.3");
        cache->SetSupportEmail(L"https://a.test/app.json", L"help@a.test");
        cache->SetIsFirstTimeRunning(false);
        cache->SetLastErrorCode(303);
        cache->SetTrayIconInformation(L"tray", L"Notes", Base::FilePath("/icons/n.png"));
        ASSERT_TRUE(cache->Save());
    }
    auto cache = Open();
    EXPECT_EQ(cache->GetAppHashUrls(), std::vector<std::wstring>{L"https://a.test/app.json"});
    EXPECT_EQ(cache->GetLastUsedRuntime(L"https://a.test/app.json"), L"30.1.2.3");
    EXPECT_EQ(cache->GetSupportEmail(L"https://a.test/app.json"), L"help@a.test");
    EXPECT_FALSE(cache->GetIsFirstTimeRunning());
    EXPECT_EQ(cache->GetLastErrorCode(), 303);
    std::wstring name;
    Base::FilePath icon;
    EXPECT_TRUE(cache->GetTrayIconInformation(L"tray", name, icon));
    EXPECT_EQ(name, L"Notes");
    EXPECT_EQ(icon.AsUTF8(), "/icons/n.png");
    // The path is given as separate keys because the URL used as a key contains dots itself.
    EXPECT_EQ(*Saved().FindStringByPath({L"appHashes", L"https://a.test/app.json"}),
        QELCache::MakeAppKey(L"https://a.test/app.json"));
}

TEST_F(QELCacheTest, UnreadableFileIsKeptAsideAndReplaced)
{
    // The list and the number are valid JSON but not objects, and the third text is cut off. The
    // others break UTF-8: a lone 0xFF, a three-byte sequence with its last byte missing, and a
    // 0xFF inside an otherwise good object.
    for (const std::string& text :
        {std::string("[1, 2]"), std::string("42"), std::string("{\"a\": "), std::string("\xFF"),
            std::string("{\"dId\": \"\xE2\x82\"}"), std::string("{\"dId\": \"a\xFFz\", \"version\": \"0\"}")}) {
        WriteFileText(m_file, text);
        TestSupport::TestLog log;
        auto cache = Open();
        EXPECT_EQ(log.Count("VERBOSE | Invalid cache JSON. No prior information could be preserved."), 1);
        EXPECT_EQ(log.Count("VERBOSE | Unable to parse cache JSON: "), 1);
        // From the second round on, this also shows that the new corrupt file replaces the one
        // kept from the round before.
        EXPECT_EQ(ReadFileText(m_folder.Path() / "cache.dat.corrupt"), text);
        // The file is moved while the cache opens, not when it is saved.
        EXPECT_FALSE(fs::exists(m_file));
        ASSERT_TRUE(cache->Save());
        EXPECT_EQ(Saved(), Defaults());
    }
}

TEST_F(QELCacheTest, StoredValuesOfAnotherTypeAndUnknownKeys)
{
    // Three known keys hold the wrong type, "future" is unknown and "version" is missing.
    WriteFileText(
        m_file, "{\"supportEmail\": \"x\", \"isFirstTimeRunning\": \"no\", \"future\": [1], \"lastErrorCode\": \"7\"}");
    auto cache = Open();
    EXPECT_EQ(cache->GetSupportEmail(L"https://a.test/"), L"");
    EXPECT_TRUE(cache->GetIsFirstTimeRunning());
    EXPECT_EQ(cache->GetLastErrorCode(), -1);
    cache->SetSupportEmail(L"https://a.test/", L"m@a.test");
    ASSERT_TRUE(cache->Save());
    // Setting an address turned the "supportEmail" text into a dictionary. The unusable "no" and
    // the unknown list are written back as they were, and the missing version is filled in.
    const Base::QelValue::Dict saved = Saved();
    EXPECT_NE(saved.FindDict(L"supportEmail"), nullptr);
    EXPECT_EQ(*saved.FindString(L"isFirstTimeRunning"), L"no");
    EXPECT_NE(saved.FindList(L"future"), nullptr);
    EXPECT_EQ(*saved.FindString(L"version"), L"0");
}

TEST_F(QELCacheTest, FailedWriteIsReported)
{
    // The parent directory does not exist, and Save is expected to report that rather than create
    // it.
    QELCache cache(std::make_shared<FileSystem>(), (m_folder.Path() / "missing" / "cache.dat").wstring());
    EXPECT_FALSE(cache.Save());
}

TEST_F(QELCacheTest, KillDuringSaveLeavesTheOldOrTheNewDocument)
{
    // Two documents large enough that writing one takes a while.
    auto makeDocument = [](wchar_t fill) {
        Base::QelValue::Dict dict;
        // 2000 values of 200 characters make about 400,000 characters a document, which gives the
        // kill a good chance of landing in the middle of a write.
        for (int i = 0; i < 2000; ++i)
            dict.Set(L"key" + std::to_wstring(i), std::wstring(200, fill));
        return dict;
    };
    const Base::QelValue::Dict first = makeDocument(L'a');
    const Base::QelValue::Dict second = makeDocument(L'b');
    {
        // Saves a complete document first, so that a kill before the child's first Save still
        // leaves a valid one.
        QELCache cache(std::make_shared<FileSystem>(), m_file.wstring());
        cache.SetAllowedApis(L"app", first);
        ASSERT_TRUE(cache.Save());
    }
    for (int round = 0; round < 5; ++round) {
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            QELCache cache(std::make_shared<FileSystem>(), m_file.wstring());
            // The child has no normal way out of this loop, so it cannot go on into the rest of
            // the test. It alternates the documents, starting with second, so that each Save
            // changes the file.
            for (int i = 0;; ++i) {
                cache.SetAllowedApis(L"app", i % 2 ? first : second);
                // _exit skips the exit handlers and buffers copied from the parent. It also gives
                // a normal exit status, which the parent tells apart from the kill.
                if (!cache.Save())
                    _exit(1);
            }
        }
        // Waits 50, 87, 124, 161 and 198 ms, so the kills fall at different points of the save
        // loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(50 + 37 * round));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        // False if the child ended through _exit(1), so a failed Save in the child fails the test
        // here.
        ASSERT_TRUE(WIFSIGNALED(status));
        // Built without a path so that the log recorder is in place before Initialize loads the
        // file.
        QELCache reloaded(std::make_shared<FileSystem>());
        TestSupport::TestLog log;
        reloaded.Initialize(m_file.wstring());
        EXPECT_EQ(log.Count("Invalid cache JSON"), 0);
        const Base::QelValue::Dict apis = reloaded.GetAllowedApis(L"app");
        // A mixture of the two documents, or an empty result, fails here.
        EXPECT_TRUE(apis == first || apis == second);
    }
    // No temporary file is left behind apart from the one the kill cut short.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(m_folder.Path()))
        ++files;
    // One document and at most one temporary file for each of the five kills. Those files are too
    // young for a later Save to remove them.
    EXPECT_LE(files, 1 + 5);
}

TEST_F(QELCacheTest, Defaults)
{
    auto cache = Open();
    const std::wstring url = L"https://a.test/app.json";
    // For codes and staged values -1 means that nothing is stored, while counts and times use 0.
    EXPECT_EQ(cache->GetLastErrorCode(), -1);
    EXPECT_EQ(cache->GetHealthCheckResult(L"k"), -1);
    EXPECT_EQ(cache->GetQelStaggeredRelease(L"1.0.0.0"), -1);
    EXPECT_EQ(cache->GetRanOffline(url), 0);
    EXPECT_EQ(cache->GetDId(), L"");
    EXPECT_FALSE(cache->GetOfflineAccessEnabled(url));
    EXPECT_FALSE(cache->GetCreatedShortcuts(L"id"));
    EXPECT_FALSE(cache->GetPatchFlag(L"p"));
    EXPECT_FALSE(cache->GetCvnProtocolWhitelistValid());
    EXPECT_TRUE(cache->GetCvnProtocolWhitelistDomains().empty());
    EXPECT_TRUE(cache->GetAllowedApis(url).empty());
    EXPECT_EQ(cache->GetRuntimeLastAccessTime(L"30.0.0.0"), 0);
    EXPECT_EQ(cache->GetAppDirectoryInfoLastAccessed(url), 0);
    // Starts with a marker text to prove that a failed lookup does not write to the output.
    std::wstring realm = L"untouched";
    EXPECT_FALSE(cache->GetLastUsedSecurityRealm(url, realm));
    EXPECT_EQ(realm, L"untouched");

    // Created here so that the counts cover just the calls below.
    TestSupport::TestLog log;
    EXPECT_EQ(cache->GetUserPromptChoice(url), L"");
    EXPECT_EQ(cache->GetLastUsedRuntime(url), L"");
    EXPECT_TRUE(cache->GetAllSecurityRealms().empty());
    // Removing an entry that does not exist is logged and does no other harm.
    cache->RemoveRanOffline(url);
    // The messages name the hashed key and not the URL, so the expected texts are built from
    // MakeAppKey.
    const std::string key = WideToUTF8(QELCache::MakeAppKey(url));
    EXPECT_EQ(log.Count("VERBOSE | No userChoice stored for strKey: " + key), 1);
    EXPECT_EQ(log.Count("VERBOSE | No last used runtime for strKey: " + key), 1);
    EXPECT_EQ(
        log.Count("GENERAL | Failed to get security realms, property securityRealm does not exist in cache.dat"), 1);
    EXPECT_EQ(log.Count("VERBOSE | Error removing key: " + key + " in ranOffline"), 1);
}

TEST_F(QELCacheTest, RecentListsAndOnceOnlyValues)
{
    auto cache = Open();
    const std::wstring url = L"https://a.test/app.json";
    // Eleven realms exceed the limit of ten, so r0 drops out and r1 to r10 remain. Adding r5 again
    // moves it to the end: the size stays 10 and r1 is still first. A plain append would have
    // pushed r1 out.
    for (int i = 0; i < 11; ++i)
        cache->AddSecurityRealm(url, L"r" + std::to_wstring(i));
    cache->AddSecurityRealm(url, L"r5");
    const Base::QelValue::Dict all = cache->GetAllSecurityRealms();
    const Base::QelValue::List* realms = all.FindList(QELCache::MakeAppKey(url));
    ASSERT_NE(realms, nullptr);
    ASSERT_EQ(realms->size(), 10u);
    EXPECT_EQ((*realms)[0].GetWString(), L"r1");
    EXPECT_EQ(realms->back().GetWString(), L"r5");
    cache->RemoveSecurityRealms(url);
    // With its only URL removed, no empty list may stay behind.
    EXPECT_TRUE(cache->GetAllSecurityRealms().empty());

    cache->AddDownloadedRuntimeVersion(L"30.0.0.1");
    cache->AddDownloadedRuntimeVersion(L"30.0.0.1");
    // This version was not added, so the call must leave the list as it is.
    cache->RemoveDownloadedRuntimeVersion(L"29.0.0.0");
    std::unordered_set<std::wstring> versions{L"stale"};
    cache->GetDownloadedRuntimeVersions(versions);
    EXPECT_EQ(versions, std::unordered_set<std::wstring>{L"30.0.0.1"});

    cache->SetTimeAppInstalled(url);
    const std::wstring installed = cache->GetTimeAppInstalled(url);
    EXPECT_FALSE(installed.empty());
    // Lets the clock move on, so that a second write, if it wrongly took place, would store a
    // different time.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    cache->SetTimeAppInstalled(url);
    EXPECT_EQ(cache->GetTimeAppInstalled(url), installed);
    cache->RemoveTimeAppInstalled(url);
    cache->SetTimeAppInstalled(url);
    EXPECT_NE(cache->GetTimeAppInstalled(url), installed);
}

TEST_F(QELCacheTest, ShortcutInformationNeedsAllThreeTexts)
{
    auto cache = Open();
    cache->SetShortcutInformation(L"id", L"Notes", L"Maker", L"/i.png");
    TestSupport::TestLog log;
    // The empty company makes the call fail as a whole; neither "Other" nor "/o.png" may reach the
    // stored entry.
    cache->SetShortcutInformation(L"id", L"Other", L"", L"/o.png");
    EXPECT_EQ(log.Count("GENERAL | Can't save shortcut information to cache. One of the shortcut "
                        "properties is empty"),
        1);
    std::wstring name, company, icon;
    ASSERT_TRUE(cache->GetShortcutInformation(L"id", name, company, icon));
    EXPECT_EQ(name + company + icon, L"NotesMaker/i.png");

    // Writes an entry with no icon, which the setter itself refuses to produce.
    WriteFileText(m_file,
        "{\"shortcutInformation\": {\"" + WideToUTF8(QELCache::MakeAppIdKey(L"id")) +
            "\": {\"name\": \"n\", \"company\": \"c\"}}}");
    // Needs a new cache, because the one above keeps its own document and does not read the file
    // again.
    EXPECT_FALSE(Open()->GetShortcutInformation(L"id", name, company, icon));
}

TEST_F(QELCacheTest, SnapshotsStagedReleasesAndAccessTimes)
{
    auto cache = Open();
    cache->SetRuntimeSnapshot(L"x", {Base::FilePath("/a"), Base::FilePath("/b")});
    cache->SetRuntimeSnapshot(L"y", {Base::FilePath("/c")});
    // The stale entry shows that the set is emptied even when the lookup fails.
    std::unordered_set<std::wstring> paths{L"stale"};
    EXPECT_FALSE(cache->GetRuntimeSnapshot(L"x", paths));
    EXPECT_TRUE(paths.empty());
    EXPECT_TRUE(cache->GetRuntimeSnapshot(L"y", paths));
    EXPECT_EQ(paths, std::unordered_set<std::wstring>{L"/c"});
    // The byte 0xE9 on its own is not valid UTF-8, so the path comes back with U+FFFD in its
    // place.
    cache->SetRuntimeSnapshot(L"z", {Base::FilePath("/caf\xE9")});
    EXPECT_TRUE(cache->GetRuntimeSnapshot(L"z", paths));
    EXPECT_EQ(paths, std::unordered_set<std::wstring>{L"/caf\uFFFD"});

    cache->SetQelStaggeredRelease(L"1.0.0.0", 1, Version(L"0.0.0.0"));
    cache->SetQelStaggeredRelease(L"3.0.0.0", 3, Version(L"0.0.0.0"));
    cache->SetQelStaggeredRelease(L"1.0.0.1", 5, Version(L"2.0.0.0"));
    EXPECT_EQ(cache->GetQelStaggeredRelease(L"1.0.0.0"), -1);
    EXPECT_EQ(cache->GetQelStaggeredRelease(L"3.0.0.0"), 3);
    EXPECT_EQ(cache->GetQelStaggeredRelease(L"1.0.0.1"), 5);

    // Times are stored as text: one without digits reads as 0, and one with trailing letters reads
    // up to the first letter.
    WriteFileText(m_file, "{\"runtimeLastAccessTime\": {\"a\": \"letters\", \"b\": \"123abc\"}}");
    auto stored = Open();
    EXPECT_EQ(stored->GetRuntimeLastAccessTime(L"a"), 0);
    EXPECT_EQ(stored->GetRuntimeLastAccessTime(L"b"), 123);
    stored->SetRuntimeLastAccessTime(L"a");
    // This bound lies in September 2020 when counted in milliseconds; a time stored in seconds
    // would be far below it.
    EXPECT_GT(stored->GetRuntimeLastAccessTime(L"a"), 1600000000000);
}

TEST_F(QELCacheTest, AllowedApisAreClearedToNull)
{
    auto cache = Open();
    // Clearing before any entry exists must work as well.
    cache->ClearAllowedApis(L"u");
    EXPECT_TRUE(cache->GetAllowedApis(L"u").empty());
    cache->SetAllowedApis(L"a", Base::QelValue::Dict().Set(L"clipboard", true));
    cache->ClearAllowedApis(L"u");
    EXPECT_TRUE(cache->GetAllowedApis(L"u").empty());
    ASSERT_TRUE(cache->Save());
    const Base::QelValue::Dict saved = Saved();
    // A non-null pointer to a NONE value proves that the key is still in the file with null as its
    // value.
    const Base::QelValue* cleared = saved.FindByPath({L"allowedApis", QELCache::MakeAppKey(L"u")});
    ASSERT_NE(cleared, nullptr);
    EXPECT_EQ(cleared->type(), Base::QelValue::Type::NONE);
    cache->ClearAllAllowedApis();
    EXPECT_TRUE(cache->GetAllowedApis(L"a").empty());
}

TEST_F(QELCacheTest, RegisteredPreferences)
{
    // The stored list does not match the registered dictionary, so the first read must fall back
    // to the default.
    WriteFileText(m_file, "{\"osProtocolRegistrations\": [1]}");
    auto cache = Open();
    TestSupport::TestLog log;
    EXPECT_EQ(cache->GetPrefOrDefault("osProtocolRegistrations"), Base::QelValue(Base::QelValue::Dict()));
    EXPECT_EQ(log.Count("CACHE | Unexpected value type for key 'osProtocolRegistrations': 'list'. "
                        "Returning default."),
        1);
    cache->SetPref("osProtocolRegistrations", Base::QelValue::Dict().Set(L"cvn", true));
    EXPECT_EQ(cache->GetPrefOrDefault("osProtocolRegistrations").GetDict().FindBool(L"cvn"), true);

    // Collects the failed assertions so that the calls below can continue. Three calls give four
    // reports, because the last one breaks two rules.
    TestSupport::AssertRecorder asserts;
    cache->RegisterPref("osProtocolRegistrations", Base::QelValue(1));
    // The integer is still refused, which shows that the second registration above did not replace
    // the dictionary type of the first.
    cache->SetPref("osProtocolRegistrations", Base::QelValue(2));
    cache->GetPrefOrDefault("never.registered");
    ASSERT_EQ(asserts.Reports().size(), 4u);
    EXPECT_EQ(asserts.Reports()[0].expression, "registeredPrefs_.count(key) == 0u");
    EXPECT_EQ(asserts.Reports()[1].expression, "registeredPrefs_.at(key).type() == value.type()");
    EXPECT_EQ(asserts.Reports()[1].message, L"integer");
    EXPECT_EQ(asserts.Reports()[2].expression, "key.find('.') == std::string::npos");
    EXPECT_EQ(asserts.Reports()[3].expression, "registeredPrefs_.count(key) != 0u");
}

TEST(QELCacheKeysTest, KeyBuilders)
{
    // The hash of an empty text is 0 and is appended in decimal.
    EXPECT_EQ(QELCache::MakeAppIdKey(L""), L"app_0");
    EXPECT_EQ(QELCache::MakePatchKey(L""), L"patch_");
    EXPECT_EQ(QELCache::MakeAssetKey(L"", L""), L"asset_" + std::to_wstring(HashString(L"_")));
    EXPECT_EQ(QELCache::MakeResolutionKey(L"a", L"b.c"), std::to_wstring(HashString(L"a")) + L"_b.c");
    // This is the well-known SHA-256 test value for "abc", in lower-case hex. It pins the key
    // format, since a change would orphan the entries in existing files.
    EXPECT_EQ(QELCache::MakeAppKey(L"abc"), L"app_ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(QELCache::MakeFileKey(L"abc").substr(0, 5), L"file_");
}

TEST_F(QELCacheTest, OperationsFromSeveralThreads)
{
    auto cache = Open();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Takes t by value because the loop goes on changing it; the cache may be taken by
        // reference since the threads are joined before it goes away.
        threads.emplace_back([&cache, t] {
            for (int i = 0; i < 100; ++i) {
                // Each thread has its own URL, so it must read back exactly the count it has just
                // set while the others change the same families.
                const std::wstring url = L"https://" + std::to_wstring(t) + L".test/";
                cache->AddSecurityRealm(url, std::to_wstring(i));
                cache->SetRanOffline(url, i);
                EXPECT_EQ(cache->GetRanOffline(url), i);
                // Saves at 0, 25, 50 and 75, so file writes overlap with changes made by the other
                // threads.
                if (i % 25 == 0) {
                    EXPECT_TRUE(cache->Save());
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // One entry per thread: none was lost to a concurrent change of the shared dictionary.
    EXPECT_EQ(cache->GetAllSecurityRealms().size(), 4u);
}

}  // namespace
