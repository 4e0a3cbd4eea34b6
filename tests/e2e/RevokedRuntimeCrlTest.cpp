// The runtime's signer is checked against the newest CRL of its issuer's
// distribution point's answer, or of the CRL folder, whatever else the
// answer holds (a line of text in Latin-1, a certificate whose name reads as
// a BEGIN line or whose length octets hold a line end, PEM text inside the
// CRL's own bytes) and whatever the CRL holds that the library reads (its
// issuer's Name in the primitive form, a private extension of many zero
// bytes), and in a PKCS#7 bundle of CRLs in the CRL folder: where that CRL
// revokes the signer, the real program refuses the runtime, installs nothing
// and starts nothing; where it does not, the program runs the runtime.

#include <signal.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FileText.h"
#include "ProgramRuns.h"
#include "RuntimeRecord.h"
#include "StandInApplication.h"

namespace {

namespace fs = std::filesystem;

using testing::HasSubstr;
using testing::IsEmpty;

TEST(RevokedRuntimeCrlTest, TheNewestCrlOfTheAnswerDecidesWhateverItHolds)
{
    TestSupport::ProgramRuns runs;
    const fs::path bundle = TestSupport::ProgramRuns::CopyBundle(runs.Home() / "Apps");
    TestSupport::StandInApplication standIn(runs, runs.Home() / "stand-in");
    standIn.Trust(bundle);
    const TestSupport::CodeSigningFixtures& fixtures = standIn.Fixtures();
    const fs::path runtimes = runs.Home() / "Corvane" / "runtime";
    // The runtime's check fetches its signer's CRL from the intermediate's
    // distribution point, this file (best-effort revocation).
    const fs::path served = runs.Server().FilesFolder() / "intermediate.crl";

    // CRLs of the intermediate: an older one, not revoking the maker that
    // signs the runtime, and a newer one revoking it (DER).
    const std::string older = fixtures.MakeIntermediateCrl("older", 48, "maker-revoked");
    const std::string olderPem = TestSupport::PemBlock("X509 CRL", older);
    const std::string revoking = fixtures.MakeIntermediateCrl("revoking", 24, "maker");
    const std::string carrying = fixtures.MakeIntermediateCrl("revoking-carrying", 24, "maker", {.carried = olderPem});
    const std::string primitiveName =
        fixtures.MakeIntermediateCrl("revoking-primitive-name", 24, "maker", {.issuerTag = 0x10});
    const std::string zeros =
        fixtures.MakeIntermediateCrl("revoking-zeros", 24, "maker", {.value = std::string(2000, '\0')});
    // The revoking CRL in a PKCS#7 bundle, as `openssl crl2pkcs7` ships CRLs
    // together (a .p7b, DER; and in PEM).
    const std::string crlBundle = fixtures.CrlBundle("revoking");
    const std::string crlBundlePem = TestSupport::PemBlock("PKCS7", crlBundle);
    // The program's CRL folder, in its bundle's resources.
    const fs::path crlFolder = bundle / "Contents" / "Resources" / "CodeSigning" / "CRLs";
    // Certificates whose first length octet is a line end: 2600 bytes
    // (30 82 0a 24), and 2627 bytes named like a BEGIN line (30 82 0a 3f);
    // made side by side, as each takes the fixture tool a few tries.
    auto lineEndInLengthMade = std::async(
        std::launch::async, [&] { return fixtures.MakeCertificateNamed("long", "Corvane Test Bundle", 2600); });
    auto longNamedLikeABeginLineMade = std::async(std::launch::async,
        [&] { return fixtures.MakeCertificateNamed("long-begin-line", "-----BEGIN X509 CRL-----", 2627); });
    const std::string namedLikeABeginLine = fixtures.MakeCertificateNamed("begin-line", "-----BEGIN X509 CRL-----");
    const std::string lineEndInLength = lineEndInLengthMade.get();
    const std::string longNamedLikeABeginLine = longNamedLikeABeginLineMade.get();

    struct Row {
        const char* name;
        std::string answer;
        bool revoked;
        // The answer is a file of the CRL folder instead; the distribution
        // point answers the older CRL.
        bool inTheFolder = false;
    };
    // The run that starts the runtime is last: it keeps running.
    const Row rows[] = {
        {"the revoking DER CRL alone", revoking, true},
        {"an older PEM CRL, a Latin-1 comment line, the revoking DER CRL",
            olderPem + "# Liste de r\xe9vocation\n" + revoking, true},
        {"the revoking DER CRL holding an older CRL's PEM block in an extension", carrying, true},
        {"an older PEM CRL, a DER certificate named like a BEGIN line, the revoking DER CRL",
            olderPem + namedLikeABeginLine + revoking, true},
        {"an older PEM CRL, a DER certificate of 2600 bytes (30 82 0a 24), the revoking DER CRL",
            olderPem + lineEndInLength + revoking, true},
        {"an older PEM CRL, a DER certificate of 2627 bytes named like a BEGIN line, the revoking DER CRL",
            olderPem + longNamedLikeABeginLine + revoking, true},
        {"an older PEM CRL, the revoking DER CRL with its issuer's Name primitive", olderPem + primitiveName, true},
        {"an older PEM CRL, the revoking DER CRL with a private extension of 2000 zero bytes", olderPem + zeros, true},
        {"in the CRL folder: an older PEM CRL, the revoking DER CRL with a private extension of 2000 zero bytes",
            olderPem + zeros, true, true},
        {"in the CRL folder: a crl2pkcs7 bundle of the revoking CRL in PEM", crlBundlePem, true, true},
        {"in the CRL folder: an older PEM CRL, a crl2pkcs7 bundle of the revoking CRL in DER", olderPem + crlBundle,
            true, true},
        {"the older CRL alone", olderPem, false},
    };
    const std::vector<std::string> arguments = {
        "--config=" + standIn.ManifestUrl(), "--no-ui", "--disable-self-install"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(crlFolder);
        if (row.inTheFolder) {
            fs::create_directories(crlFolder);
            TestSupport::WriteFileText(crlFolder / "intermediate.crl", row.answer);
        }
        TestSupport::WriteFileText(served, row.inTheFolder ? olderPem : row.answer);
        TestSupport::ProgramRun& run = runs.Start(arguments, bundle);
        auto launched = [&] { return !TestSupport::ReadRuntimeRecord(standIn.RecordFile()).empty(); };
        ASSERT_TRUE(runs.WaitWhileWorking([&] { return launched() || !run.IsRunning(); })) << runs.ProgramLog();
        // Each run's log replaces the last one's.
        const std::string log = runs.ProgramLog();
        if (!row.revoked) {
            EXPECT_TRUE(launched()) << log;
            continue;
        }
        EXPECT_FALSE(launched());
        EXPECT_EQ(run.ExitStatus(), 305 & 0xff);
        EXPECT_THAT(
            log, HasSubstr("' failed: the signer's chain does not satisfy the requirement: certificate revoked"));
        EXPECT_THAT(log, HasSubstr("ERROR | RUNTIME_MANAGER | Verification of the signature of the runtime '"));
        EXPECT_THAT(TestSupport::EntryNames(runtimes), IsEmpty());
        // A runtime that was run anyway is ended, so that the next row
        // starts as this one did.
        if (launched()) {
            for (const pid_t pid : runs.RunningProcesses()) {
                kill(pid, SIGKILL);
            }
            ASSERT_TRUE(runs.WaitWhileWorking([&] { return runs.RunningProcesses().empty(); }));
            fs::remove_all(runtimes);
            fs::remove(standIn.RecordFile());
        }
    }
}

}  // namespace
