/*
 * Runs the downloader against packages published on a local test server, with TMPDIR pointing to a
 * folder of the test's own. A test publishes an archive, gets its URL back and downloads it, then
 * looks at the status, the log and what is left on disk. Packages vary in signer, version and
 * layout, and the server can be told to serve a named route with a fault. Since the packages come
 * from localhost, the fixture turns on the setting that has such downloads verified, and the test
 * of the exemption turns it off again.
 */
#include "Utils/Download/QELDownloaderImpl.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Config/MasterConfig.h"
#include "FileText.h"
#include "PackRuntime.h"
#include "ScopedEnvironment.h"
#include "SignatureTestSuite.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Unprivileged.h"
#include "Utils/Compression/Compression.h"
#include "platform/Http/HttpTransport.h"

namespace Utils::Download {
namespace {

namespace fs = std::filesystem;

// The version each download asks for; a package must carry exactly this one to pass.
const Base::FixedVersion kWanted(1, 2, 3, 5);

// Packages of the program on the endpoint's tree route, downloaded into a
// temporary directory of the test's own.
class QELDownloaderTest : public TestSupport::SignatureTestSuite {
protected:
    void SetUp() override
    {
        SignatureTestSuite::SetUp();
        fs::create_directories(TempDirectory());
        m_config.SetVerifyBinaryFetchedFromLocalhost(true);
    }

    fs::path TempDirectory() const { return m_folder.Path() / "tmp"; }
    std::vector<fs::path> TempDirectoryEntries() const
    {
        std::vector<fs::path> entries;
        // Recursive, so that files left deep inside a private folder would show up too.
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(TempDirectory()))
            entries.push_back(entry.path());
        return entries;
    }

    static TestSupport::RuntimePackage Program(const std::string& version)
    {
        TestSupport::RuntimePackage package("20.0.0.0", "CorvaneQEL");
        package.bundleVersion = version;
        return package;
    }
    // Publishes the archive at the tree path NAME and answers its URL.
    std::string Publish(const std::string& name, const std::function<void(const fs::path& archive)>& pack) const
    {
        const fs::path archive = s_server->TreeFolder() / "qel" / name;
        // The archive's folder is made first, so that the pack function only has to write the
        // file.
        fs::create_directories(archive.parent_path());
        pack(archive);
        return s_server->HttpUrl("/tree/qel/" + name);
    }
    std::string PublishProgram(const std::string& name, const std::string& version, const std::string& signer) const
    {
        return Publish(name, [&](const fs::path& archive) {
            // An empty signer stands for a package without a signature: no identity is handed to
            // the packer.
            if (signer.empty()) {
                TestSupport::PackRuntime(Program(version), nullptr, archive);
                return;
            }
            const Platform::CodeSigning::SigningIdentity identity = Identity(signer);
            TestSupport::PackRuntime(Program(version), &identity, archive);
        });
    }
    // Packs the folder's contents after changing them.
    std::string PublishFolder(const std::string& name, const std::function<void(const fs::path& folder)>& fill) const
    {
        return Publish(name, [&](const fs::path& archive) {
            // The source folder lasts only as long as this call, which is enough because the
            // archive is complete before it ends.
            TestSupport::TempFolder folder;
            fill(folder.Path());
            ASSERT_TRUE(Utils::Compression::CompressToZip(folder.Path().string(), archive.string()));
        });
    }

    QELDownloadResult Download(const std::string& url) const
    {
        // Set for the length of this one download. Tests that need another temporary directory
        // call the downloader directly, as this would override theirs.
        const TestSupport::ScopedEnvironment tmp({{"TMPDIR", TempDirectory().c_str()}});
        return QELDownloaderImpl(&m_config).DownloadQEL(kWanted, GURL(url));
    }

    TestSupport::UnprivilegedFolder m_folder{TestSupport::UnprivilegedFolder::Owner::ThisProcess};
    MasterConfig m_config;
};

TEST_F(QELDownloaderTest, DownloadsIntoAPrivateFolderOfItsOwn)
{
    const std::string url = PublishProgram("good", "1.2.3.5", "maker");

    const QELDownloadResult first = Download(url);
    // The same URL and version again, without removing the first result: the two downloads must
    // not share a folder.
    const QELDownloadResult second = Download(url);

    ASSERT_FALSE(first.has_error()) << static_cast<int>(first.get_error());
    ASSERT_FALSE(second.has_error()) << static_cast<int>(second.get_error());
    const fs::path bundle = first.get_value().value();
    EXPECT_EQ(bundle.filename(), "CorvaneQEL.app");
    EXPECT_TRUE(fs::is_regular_file(bundle / "Contents/Info.plist"));
    const fs::path workingFolder = bundle.parent_path();
    const fs::path privateFolder = workingFolder.parent_path();
    EXPECT_EQ(privateFolder.parent_path(), TempDirectory());
    struct stat info = {};
    ASSERT_EQ(stat(privateFolder.c_str(), &info), 0);
    // The mask leaves the permission bits alone, so the folder must be open to its owner and to
    // nobody else.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // "qel" and a random name of the model xxxx-xxxx-xxxx-xxxx; the archive
    // beside it is gone.
    EXPECT_TRUE(workingFolder.filename().string().starts_with("qel"));
    // Four groups of four characters and three hyphens make the 19 characters after "qel".
    EXPECT_EQ(workingFolder.filename().string().size(), 3u + 19u);
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(privateFolder), {}), std::vector<fs::path>{workingFolder});
    EXPECT_NE(second.get_value().value(), first.get_value().value());
}

TEST_F(QELDownloaderTest, EveryFailureLeavesNothingInTheTemporaryDirectory)
{
    // The faults belong to the first part of the URL path, so only the cases under /slip/ and
    // /notzip/ meet them.
    s_server->SetRuntimeFault("slip", "zip-slip");
    s_server->SetRuntimeFault("notzip", "bad-zip");
    struct Case {
        std::string name;
        std::string url;
        DownloadStatusCode status;
        std::string message;
    };
    // All packages are published while this list is built, before the first download. The rows
    // follow the order of the downloader's steps: fetch, unpack, find the bundle, signature,
    // version.
    const std::vector<Case> cases = {
        {"missing package", s_server->HttpUrl("/tree/qel/absent"), DownloadStatusCode::FetchFailed,
            "Failed to fetch the zip file http://127.0.0.1:"},
        {"not a zip", s_server->HttpUrl("/notzip/runtime/mac/x64/1.2.3.5"), DownloadStatusCode::ExtractFailed,
            "Failed to extract the QEL zip file."},
        {"zip-slip entry", s_server->HttpUrl("/slip/runtime/mac/x64/1.2.3.5"), DownloadStatusCode::ExtractFailed,
            "Failed to extract the QEL zip file."},
        {"bundle one folder deeper",
            PublishFolder("deeper",
                [&](const fs::path& folder) {
                    const Platform::CodeSigning::SigningIdentity maker = Identity("maker");
                    // Correctly signed and of the right version, so the extra folder "sub" is the
                    // only reason to refuse it.
                    TestSupport::WriteSignedBundle(folder / "sub", Program("1.2.3.5"), &maker);
                }),
            DownloadStatusCode::ExtractFailed, "Failed to find the QEL in extracted folder."},
        {"unsigned", PublishProgram("unsigned", "1.2.3.5", ""), DownloadStatusCode::SignatureVerificationFailed,
            "Signature verification failed: "},
        {"signed by another name", PublishProgram("other", "1.2.3.5", "other"),
            DownloadStatusCode::SignatureVerificationFailed, "Signature verification failed: "},
        {"tampered",
            PublishFolder("tampered",
                [&](const fs::path& folder) {
                    const Platform::CodeSigning::SigningIdentity maker = Identity("maker");
                    const fs::path bundle = TestSupport::WriteSignedBundle(folder, Program("1.2.3.5"), &maker);
                    // Appended after signing, so the bundle has a signature by the right name that
                    // no longer fits its contents.
                    std::ofstream(bundle / "Contents/MacOS/CorvaneQEL", std::ios::app) << "changed";
                }),
            DownloadStatusCode::SignatureVerificationFailed, "Signature verification failed: "},
        {"another version", PublishProgram("older", "1.2.3.4", "maker"), DownloadStatusCode::VersionMismatch,
            "The version of the downloaded QEL: 1.2.3.4 does not match what we were trying to download: 1.2.3.5"},
        {"three-number version", PublishProgram("short", "1.2.3", "maker"), DownloadStatusCode::VersionMismatch,
            "Failed to get the file version of the downloaded new QEL."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new log for each case, so that the count below covers this download only.
        TestSupport::TestLog log;

        const QELDownloadResult result = Download(c.url);

        ASSERT_TRUE(result.has_error());
        EXPECT_EQ(result.get_error(), c.status);
        // Several cases share a status code; the message tells which check refused the package,
        // and it must be logged just once.
        EXPECT_EQ(log.Count(c.message), 1) << log.Contents();
        EXPECT_EQ(TempDirectoryEntries(), std::vector<fs::path>{});
        // Looks beside the temporary directory, where the listing above does not reach, for a file
        // unpacked outside its destination.
        EXPECT_FALSE(fs::exists(TempDirectory().parent_path() / "escaped.txt"));
    }
}

// A package that declares more than a download may take (5.5 GB), or that
// trickles below the floor of a download's whole average (2 KiB/s; the
// test-only variable shortens the grace period to a second), fails the fetch
// as any failed download does and leaves nothing in the temporary directory.
TEST_F(QELDownloaderTest, APackagePastTheDownloadBoundsFailsTheFetchAndLeavesNothing)
{
    const TestSupport::ScopedEnvironment grace({{Platform::HttpTransport::kDownloadFloorGraceTestVariable, "1000"}});
    struct Case {
        std::string fault;
        std::string transportError;
    };
    // Both cases end in the same status, so the transport's error code is what shows that each
    // failed for its own reason.
    const std::vector<Case> cases = {{"huge-length", "Error code: -1011."}, {"trickle", "Error code: -1001."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const std::string name = "bounds-" + c.fault;
        const Platform::CodeSigning::SigningIdentity maker = Identity("maker");
        // The package itself is signed and has the wanted version, which leaves the fault as the
        // only cause of the failure.
        TestSupport::PackRuntime(Program("1.2.3.5"), &maker, s_server->RuntimeArchivePath(name, "1.2.3.5"));
        s_server->SetRuntimeFault(name, c.fault);
        TestSupport::TestLog log;

        const QELDownloadResult result = Download(s_server->HttpUrl("/" + name + "/runtime/mac/x64/1.2.3.5"));

        ASSERT_TRUE(result.has_error());
        EXPECT_EQ(result.get_error(), DownloadStatusCode::FetchFailed);
        EXPECT_EQ(log.Count(c.transportError), 1) << log.Contents();
        EXPECT_EQ(log.Count("Failed to fetch the zip file http://127.0.0.1:"), 1) << log.Contents();
        EXPECT_EQ(TempDirectoryEntries(), std::vector<fs::path>{});
        s_server->SetRuntimeFault(name, "");
    }
}

TEST_F(QELDownloaderTest, OnlyTheConfiguredLocalRootMaySkipTheSignatureCheck)
{
    PublishProgram("local", "1.2.3.5", "");
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        const std::string root = s_server->HttpUrl("/tree/qel/").replace(7, 9, host);
        const std::string hostUrl = root + "local";
        m_config.SetAssetsUrl(std::wstring(root.begin(), root.end()));
        m_config.SetVerifyBinaryFetchedFromLocalhost(true);
        // With the setting on, even a package below the configured root is checked, and this one
        // is unsigned.
        EXPECT_EQ(Download(hostUrl).get_error(), DownloadStatusCode::SignatureVerificationFailed);

        m_config.SetVerifyBinaryFetchedFromLocalhost(false);
        TestSupport::TestLog log;
        // Now the setting is off and the URL lies below the configured root, so the unsigned
        // package is accepted; its version still has to match.
        EXPECT_FALSE(Download(hostUrl).has_error());
        EXPECT_EQ(log.Count("Signature verification of fetched QEL was not performed"), 1);

        // The same package of another local root, as a fallback root names
        // it, or of a root the configured one is only a text prefix of.
        for (const std::string& otherRoot :
            std::vector<std::string>{root + "configured/", root.substr(0, root.size() - 2)}) {
            // The first root lies deeper than the package. The second ends in "/tree/qe", which is
            // a text prefix of "/tree/qel/local" but no longer one after the downloader adds the
            // closing slash. The localhost setting is still off here, so only the root decides.
            m_config.SetAssetsUrl(std::wstring(otherRoot.begin(), otherRoot.end()));
            EXPECT_EQ(Download(hostUrl).get_error(), DownloadStatusCode::SignatureVerificationFailed);
        }
    }
}

TEST_F(QELDownloaderTest, TheVerifyApplicationSignatureSettingDoesNotSkipTheCheck)
{
    // A different setting from the localhost one, which stays on from SetUp; turning this one off
    // must leave the package check in place.
    m_config.SetVerifyApplicationSignature(false);
    EXPECT_EQ(Download(PublishProgram("unchecked", "1.2.3.5", "")).get_error(),
        DownloadStatusCode::SignatureVerificationFailed);
}

TEST_F(QELDownloaderTest, TemporaryDirectoryFailures)
{
    const std::string url = PublishProgram("anything", "1.2.3.5", "maker");
    {
        // The directory named here does not exist, so the download ends before a private folder is
        // made or anything is fetched.
        const TestSupport::ScopedEnvironment tmp({{"TMPDIR", (m_folder.Path() / "absent").c_str()}});
        EXPECT_EQ(QELDownloaderImpl(&m_config).DownloadQEL(kWanted, GURL(url)).get_error(),
            DownloadStatusCode::TempDirUnavailable);
    }

    // A temporary directory the user cannot write in.
    const fs::path locked = m_folder.Path() / "locked";
    fs::create_directories(locked);
    // Other users may pass through the parent folder but not list it; without that right they
    // could not reach the locked folder at all.
    fs::permissions(m_folder.Path(), fs::perms::owner_all | fs::perms::others_exec);
    // Others may read and enter this folder but not write in it, so the temporary directory is
    // found and only making the private folder fails.
    fs::permissions(locked, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    const TestSupport::ScopedEnvironment tmp({{"TMPDIR", locked.c_str()}});
    // Run as an unprivileged user because root is not held back by permission bits. The status
    // code is carried out as a plain int and compared in that form.
    const int status = TestSupport::RunUnprivileged(
        [&] { return static_cast<int>(QELDownloaderImpl(&m_config).DownloadQEL(kWanted, GURL(url)).get_error()); });
    EXPECT_EQ(status, static_cast<int>(DownloadStatusCode::UniqueNameFailed));
    EXPECT_TRUE(fs::is_empty(locked));
}

}  // namespace
}  // namespace Utils::Download
