// Runtime archives that carry more than the maker-signed bundle, served by
// the local release endpoint to runs of the real program: each is refused
// before anything of it is installed, the runtime never starts, and the
// runtimes folder is left empty.

#include <signal.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ArchiveWriter.h"
#include "FileText.h"
#include "PackRuntime.h"
#include "ProgramRuns.h"
#include "RuntimeRecord.h"
#include "StandInApplication.h"
#include "TempFolder.h"
#include "Utils/Compression/Compression.h"

namespace {

namespace fs = std::filesystem;

using testing::HasSubstr;
using testing::IsEmpty;

using TestSupport::kRunTimeoutMs;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

class HostileArchiveTest : public testing::Test {
protected:
    void SetUp() override { m_standIn.Trust(m_bundle); }

    // Publishes the signed stand-in as the application's runtime with more
    // entries added after the bundle's; answers the archive.
    fs::path PublishWith(const std::function<void(TestSupport::ArchiveWriter&)>& add)
    {
        const fs::path archive =
            m_runs.Server().RuntimeArchivePath("release", TestSupport::StandInApplication::kVersion);
        const auto identity = m_standIn.Fixtures().Identity("maker");
        TestSupport::PackRuntime(
            TestSupport::RuntimePackage(TestSupport::StandInApplication::kVersion), &identity, archive);
        TestSupport::ArchiveWriter writer(archive, true);
        add(writer);
        writer.Close();
        return archive;
    }

    // Starts the program on the stand-in's manifest and waits for it to end;
    // a run that installed the runtime keeps running, so one that does not
    // end fails the test and is killed.
    std::optional<int> RunToItsEnd() { return AwaitEnd(m_runs.Start(ProgramArguments(), m_bundle)); }

    std::vector<std::string> ProgramArguments() const
    {
        return {"--config=" + m_standIn.ManifestUrl(), "--no-ui", "--disable-self-install"};
    }

    std::optional<int> AwaitEnd(TestSupport::ProgramRun& run)
    {
        if (!m_runs.WaitForEnd(run)) {
            ADD_FAILURE() << "the run did not end\n" << m_runs.ProgramLog();
            run.Signal(SIGKILL);
            run.WaitForExit(kRunTimeoutMs);
        }
        return run.ExitStatus();
    }

    TestSupport::ProgramRuns m_runs;
    TestSupport::StandInApplication m_standIn{m_runs, m_runs.Home() / "stand-in"};
    const fs::path m_bundle = TestSupport::ProgramRuns::CopyBundle(m_runs.Home() / "Apps");
    const fs::path m_runtimes = m_runs.Home() / "Corvane" / "runtime";
};

TEST_F(HostileArchiveTest, EntriesBesideTheBundleAreRefusedAndNothingIsInstalled)
{
    struct Case {
        const char* label;
        std::function<void(TestSupport::ArchiveWriter&)> add;
        std::string refusal;
    };
    const Case cases[] = {
        {"a script beside the bundle",
            [](TestSupport::ArchiveWriter& writer) { writer.Add("payload.sh", "#!/bin/sh\necho planted\n", 0100755); },
            "Refused entry 'payload.sh': only the folder 'Corvane.app' and what lies in it are unpacked"},
        {"a FIFO", [](TestSupport::ArchiveWriter& writer) { writer.Add("pipe", "", 0010666); },
            "Refused entry 'pipe': a FIFO is not a file, folder or link"},
        {"1 GiB of zeros", [](TestSupport::ArchiveWriter& writer) { writer.AddZeros("cache.bin", kGiB); },
            "Refused entry 'cache.bin': only the folder 'Corvane.app' and what lies in it are unpacked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(m_runtimes);
        const fs::path archive = PublishWith(c.add);
        EXPECT_LT(fs::file_size(archive), kGiB / 100);
        EXPECT_EQ(RunToItsEnd(), 305 & 0xff) << m_runs.ProgramLog();

        const std::string log = m_runs.ProgramLog();
        EXPECT_THAT(log, HasSubstr("ERROR | RUNTIME_MANAGER | The runtime archive cannot be installed: " + c.refusal))
            << log;
        EXPECT_THAT(log, HasSubstr("VERBOSE | Failed to install the runtime."));
        ASSERT_TRUE(fs::is_directory(m_runtimes));
        EXPECT_THAT(TestSupport::EntryNames(m_runtimes), IsEmpty());
        EXPECT_THAT(TestSupport::ReadRuntimeRecord(m_standIn.RecordFile()), IsEmpty());
    }
}

// A signed bundle whose signature file is 1 GiB of zeros (the archive packs
// it to about 1 MB) is refused by the size of that file: the program never
// reads it, and its peak memory stays far below the file's size.
TEST_F(HostileArchiveTest, AHugeSignatureFileIsRefusedWithoutBeingRead)
{
    const fs::path archive = m_runs.Server().RuntimeArchivePath("release", TestSupport::StandInApplication::kVersion);
    {
        const TestSupport::TempFolder folder;
        const auto identity = m_standIn.Fixtures().Identity("maker");
        const fs::path bundle = TestSupport::WriteSignedBundle(
            folder.Path(), TestSupport::RuntimePackage(TestSupport::StandInApplication::kVersion), &identity);
        const fs::path signature = bundle / "Contents" / "_CodeSignature" / "CodeSignature";
        fs::resize_file(signature, 0);
        fs::resize_file(signature, kGiB);
        TestSupport::PackFolder(folder.Path(), archive);
    }
    ASSERT_LT(fs::file_size(archive), kGiB / 100);

    // GNU time writes the run's peak resident set size in kilobytes.
    const fs::path peakKb = m_runs.Home() / "peak-kb";
    std::vector<std::string> timed = {
        "--format=%M", "--output=" + peakKb.string(), (m_bundle / "Contents" / "MacOS" / "CorvaneQEL").string()};
    for (std::string& argument : ProgramArguments()) {
        timed.push_back(std::move(argument));
    }
    TestSupport::ProgramRun& run = m_runs.StartCommand("/usr/bin/time", timed);
    EXPECT_EQ(AwaitEnd(run), 305 & 0xff) << m_runs.ProgramLog() << run.Stderr();

    const std::string log = m_runs.ProgramLog();
    EXPECT_THAT(log, HasSubstr("the signature is larger than 1048576 bytes")) << log;
    EXPECT_THAT(log, HasSubstr("' failed: Signature verification failed with error: -3")) << log;
    EXPECT_THAT(TestSupport::EntryNames(m_runtimes), IsEmpty());
    EXPECT_THAT(TestSupport::ReadRuntimeRecord(m_standIn.RecordFile()), IsEmpty());
    // The last line: a run that ended with a failure status is named first.
    std::string peakText = TestSupport::ReadFileText(peakKb);
    while (!peakText.empty() && peakText.back() == '\n') {
        peakText.pop_back();
    }
    const std::uint64_t peak = std::stoull(peakText.substr(peakText.find_last_of('\n') + 1)) * 1024;
    EXPECT_LT(peak, kGiB / 2) << "peak resident memory of the run: " << peak << " bytes";
}

// A refused archive that stores a folder without its owner's write access,
// and the staging folder an older version left with such a folder: the run
// removes both, as an ordinary user.
TEST_F(HostileArchiveTest, StagingFoldersHoldingFoldersWithoutTheOwnersWriteAccessAreRemoved)
{
    // Made by a process that has ended: no process has an id above the
    // system's limit (2^22).
    const fs::path leftover = m_runtimes / "qel-2147483647-abcdef";
    const fs::path locked = leftover / "unpacked/Corvane.app/Contents/locked";
    fs::create_directories(locked);
    TestSupport::WriteFileText(locked / "large.bin", std::string(1 << 20, '\0'));
    fs::permissions(locked, fs::perms(0500));
    m_runs.SetUnprivileged(true);
    PublishWith([](TestSupport::ArchiveWriter& writer) {
        writer.Add("Corvane.app/Contents/locked/", "", 0040500);
        writer.AddZeros("Corvane.app/Contents/locked/large.bin", 8 << 20);
    });

    EXPECT_EQ(RunToItsEnd(), 305 & 0xff) << m_runs.ProgramLog();
    const std::string log = m_runs.ProgramLog();
    EXPECT_THAT(log,
        HasSubstr("INFO | RUNTIME_MANAGER | Removing the staging folder of an interrupted install '" +
            leftover.string() + "'"));
    EXPECT_THAT(log, HasSubstr("ERROR | RUNTIME_MANAGER | Verification of the signature of the runtime '"));
    EXPECT_THAT(log, testing::Not(HasSubstr("Failed to remove the staging folder")));
    EXPECT_THAT(TestSupport::EntryNames(m_runtimes), IsEmpty());
    EXPECT_THAT(TestSupport::ReadRuntimeRecord(m_standIn.RecordFile()), IsEmpty());
}

// Folders are not sealed by the signature: a signed runtime whose archive
// adds 20,000 empty folders to it is refused at the bound on what a package
// may make, before anything is made.
TEST_F(HostileArchiveTest, AnArchiveThatMakesMoreEntriesThanPackagesMayIsRefused)
{
    PublishWith([](TestSupport::ArchiveWriter& writer) {
        for (int i = 0; i < 20000; ++i) {
            writer.Add("Corvane.app/Contents/Resources/extra/" + std::to_string(i) + "/", "", 0040755);
        }
    });

    EXPECT_EQ(RunToItsEnd(), 305 & 0xff) << m_runs.ProgramLog();
    EXPECT_THAT(m_runs.ProgramLog(),
        HasSubstr("ERROR | RUNTIME_MANAGER | The runtime archive cannot be installed: The archive makes more than " +
            std::to_string(Utils::Compression::kMaxPackageEntries) +
            " files, folders and links: its directory holds "));
    EXPECT_THAT(TestSupport::EntryNames(m_runtimes), IsEmpty());
    EXPECT_THAT(TestSupport::ReadRuntimeRecord(m_standIn.RecordFile()), IsEmpty());
}

}  // namespace
