/*
 * Checks the manifest against real files: the text written, its private folder, its removal and
 * the error texts. The first two tests use the real temp file through Create; the last one puts a
 * scripted temp file in its place, so that a failed reservation or a taken name can be brought
 * about at will.
 */
#include "RuntimeHealthcheck/HealthCheckAppManifest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "FileText.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Utils/FileSystem/FileSystem.h"

namespace {

namespace fs = std::filesystem;

const GURL kStartupUrl("https://cdn.example.com/");

// The path of a file:// URL.
fs::path PathOf(const GURL& url)
{
    EXPECT_TRUE(url.is_valid());
    EXPECT_EQ(url.scheme(), "file");
    return fs::path(url.path());
}

TEST(HealthCheckAppManifestTest, WritesTheDocumentWithANewRealmEachTime)
{
    // Both manifests are alive at once, so their file names have to differ side by side.
    const auto first = HealthCheckAppManifest::Create();
    const auto second = HealthCheckAppManifest::Create();
    const util::ValueOrError<GURL> firstUrl = first->WriteManifest(Version(L"29.1.2.3"), kStartupUrl);
    const util::ValueOrError<GURL> secondUrl = second->WriteManifest(Version(), kStartupUrl);
    ASSERT_TRUE(firstUrl.has_value()) << firstUrl.get_error();
    ASSERT_TRUE(secondUrl.has_value()) << secondUrl.get_error();
    EXPECT_NE(firstUrl.get_value(), secondUrl.get_value());

    // Group 1 takes the 36 characters of the GUID, group 2 the version, which may be empty.
    // regex_match needs the whole text to fit, so key order and spacing count too. The raw strings
    // need their own delimiter because the pattern contains a parenthesis followed by a quote.
    const std::regex document(R"re(\{"runtime":\{"arguments":"--v=1 --security-realm=qel-hc-([0-9a-f-]{36})",)re"
                              R"re("version":"([0-9.]*)"\},"startup_app":\{"autoShow":false,)re"
                              R"re("name":"QEL Internal health check app V1","url":"https://cdn\.example\.com/",)re"
                              R"re("uuid":"ea5cc6fa-94f9-4a5c-915d-681a81eef64d","version":"1\.0\.0\.0"\}\})re");
    std::smatch firstMatch;
    std::smatch secondMatch;
    // Kept in named strings because the matches below hold iterators into them.
    const std::string firstText = TestSupport::ReadFileText(PathOf(firstUrl.get_value()));
    const std::string secondText = TestSupport::ReadFileText(PathOf(secondUrl.get_value()));
    ASSERT_TRUE(std::regex_match(firstText, firstMatch, document)) << firstText;
    ASSERT_TRUE(std::regex_match(secondText, secondMatch, document)) << secondText;
    EXPECT_NE(firstMatch[1], secondMatch[1]);
    EXPECT_EQ(firstMatch[2], "29.1.2.3");
    // A default Version turns into an empty string, which the manifest passes on as it is.
    EXPECT_EQ(secondMatch[2], "");
    // Only the owner can read or replace it.
    EXPECT_EQ(fs::status(PathOf(firstUrl.get_value()).parent_path()).permissions(), fs::perms::owner_all);
}

TEST(HealthCheckAppManifestTest, ShutdownOrTheLastReferenceRemovesTheFile)
{
    auto manifest = HealthCheckAppManifest::Create();
    // Nothing has been written yet; Shutdown succeeds and does not use up the object, so the write
    // that follows works.
    EXPECT_FALSE(manifest->Shutdown().has_error());
    const fs::path shutDown = PathOf(manifest->WriteManifest(Version(L"30"), kStartupUrl).get_value());
    ASSERT_TRUE(fs::exists(shutDown));
    EXPECT_FALSE(manifest->Shutdown().has_error());
    EXPECT_FALSE(fs::exists(shutDown));
    EXPECT_FALSE(manifest->Shutdown().has_error());

    manifest = HealthCheckAppManifest::Create();
    const fs::path dropped = PathOf(manifest->WriteManifest(Version(L"30"), kStartupUrl).get_value());
    ASSERT_TRUE(fs::exists(dropped));
    // No Shutdown this time: dropping the only reference runs the destructor, which removes the
    // file.
    manifest.reset();
    EXPECT_FALSE(fs::exists(dropped));
}

// A temporary file whose reservation is scripted.
class ScriptedTempFile : public Base::TempFile {
public:
    ScriptedTempFile(bool reserves, Base::FilePath name) : m_reserves(reserves), m_name(std::move(name)) { }
    util::VoidOrError Initialize() override
    {
        // A failed reservation leaves the object uninitialized, so the manifest has nothing to
        // shut down later.
        m_initialized = m_reserves;
        return m_reserves ? util::Success() : util::MakeError("Unable to obtain an unique file name");
    }
    // Deletes nothing, so the file 'taken' can still be read after the manifests are gone.
    util::VoidOrError Shutdown() override
    {
        m_initialized = false;
        return util::Success();
    }
    bool is_initialized() const override { return m_initialized; }
    Base::FilePath file_name() const override { return m_name; }

private:
    bool m_reserves;
    bool m_initialized = false;
    Base::FilePath m_name;
};

TEST(HealthCheckAppManifestTest, ReservationAndWritingFailuresAreReported)
{
    TestSupport::TempFolder folder;
    const fs::path existing = folder.Path() / "taken";
    TestSupport::WriteFileText(existing, "kept");
    // Each row gets one step further: the first stops at the reservation although its path is
    // taken, the second at the existence check, the third at the write, because the folder
    // 'missing' is not there.
    const struct {
        bool reserves;
        fs::path name;
        std::string error;
    } cases[] = {
        {false, existing, "Temporary file initialization: Unable to obtain an unique file name"},
        {true, existing, "File name already exists: '" + existing.string() + "'"},
        {true, folder.Path() / "missing/manifest",
            "Unable to write temporary manifest: '" + (folder.Path() / "missing/manifest").string() + "'"},
    };
    for (const auto& c : cases) {
        HealthCheckAppManifest manifest(
            std::make_unique<FileSystem>(), std::make_unique<ScriptedTempFile>(c.reserves, Base::FilePath(c.name)));
        const util::ValueOrError<GURL> written = manifest.WriteManifest(Version(L"30"), kStartupUrl);
        ASSERT_TRUE(written.has_error()) << c.error;
        EXPECT_EQ(written.get_error(), c.error);
    }
    EXPECT_EQ(TestSupport::ReadFileText(existing), "kept");
}

}  // namespace
