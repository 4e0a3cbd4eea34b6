/*
 * Exercises the signature and certificate checks on sample bundles, signatures and certificates
 * that the fixtures make, and compares each failure with its error text. Most tests are tables: a
 * row names the signing identity or input and the expected text, where an empty text means that
 * the check passes. SignedSample and Signature supply the signed input, and the checks then run
 * against the service that the base suite sets up. The factory test stands outside that suite: it
 * removes the testing factory and gives the real one a program bundle of its own, first without
 * and then with trust settings.
 */
#include "Utils/Security/CodeSignatureChecks.h"

#include "Utils/Base/StringUtil.h"
#include "Utils/Common/MakerGroupHost.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Security/MacSecApiFactory.h"
#include "Utils/Security/MacSecApiImpl.h"
#include "Utils/Security/VerifyAppSignature.h"
#include "platform/CodeSigning/Signer.h"

#include "AssertRecorder.h"
#include "CodeSigningFixtures.h"
#include "FileText.h"
#include "ReleaseServer.h"
#include "ScopedProgramBundle.h"
#include "SignatureTestSuite.h"
#include "TempFolder.h"
#include "TestLog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace {

namespace fs = std::filesystem;
namespace CS = Platform::CodeSigning;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using TestSupport::CodeSigningFixtures;
using TestSupport::ReadFileText;
using TestSupport::WriteFileText;

// Wraps raw bytes for the checks that take Base64. The string's own length counts, so the bytes
// may include NUL or be invalid UTF-8.
Base::Base64String Base64(const std::string& bytes)
{
    return Base::Base64String(Base64Encode(bytes));
}

class CodeSignatureChecksTest : public TestSupport::SignatureTestSuite {
protected:
    // Signs a new sample app and returns its path. A signing failure is recorded with EXPECT,
    // because ASSERT cannot be used in a function that returns a value; the path is returned even
    // then.
    fs::path SignedSample(const std::string& leaf = "maker")
    {
        // Each call gets its own parent folder ("0", then "1"), so one test can make several
        // samples without one overwriting another.
        const fs::path parent = m_work.Path() / std::to_string(m_samples++);
        fs::create_directory(parent);
        const fs::path bundle = TestSupport::MakeSampleApp(parent);
        const util::VoidOrError signedBundle = CS::SignBundle(bundle, Identity(leaf));
        EXPECT_FALSE(signedBundle.has_error()) << signedBundle.get_error();
        return bundle;
    }

    // The signature of content by leaf, followed by `after`.
    static Base::Base64String Signature(
        const std::string& content, const std::string& leaf = "maker", const std::string& after = "")
    {
        const auto signature = CS::SignData(content, Identity(leaf));
        // The streamed get_error() is evaluated only when the expectation fails, so it is not
        // called on a result that holds a value.
        EXPECT_TRUE(signature.has_value()) << signature.get_error();
        // The extra bytes are joined to the signature before encoding, so they end up inside the
        // decoded data and not behind the Base64 text. A failed signing leaves only those bytes.
        return Base64((signature.has_value() ? signature.get_value() : "") + after);
    }

    // Holds the numbered sample folders and, in the CRL test, the file that is moved aside.
    TestSupport::TempFolder m_work;
    // The number of the next sample's folder.
    int m_samples = 0;
};

// Signs a fresh sample per row, changes it and checks it. The number in the expected text is the
// status that the validity check returned.
TEST_F(CodeSignatureChecksTest, SampleAppVerifiesAndEveryTamperFails)
{
    struct Case {
        const char* name;
        std::string leaf;
        std::function<void(const fs::path&)> tamper;
        const char* error;  // empty: verifies
    };
    // The rows fix which status goes with which kind of damage: -2 when the signature folder is
    // gone, -4 when the bundle's files differ from what was signed, -3 when the signed list itself
    // is edited, and -5 when the files are intact but the signer is not accepted. The removed
    // bundle fails earlier, while the evaluator is being initialized, and so has no status in its
    // text.
    const std::vector<Case> cases = {
        {"signed", "maker", [](const fs::path&) {}, ""},
        {"unsigned", "maker", [](const fs::path& b) { fs::remove_all(b / "Contents/_CodeSignature"); },
            "Signature verification failed with error: -2"},
        {"byte changed", "maker",
            [](const fs::path& b) {
                WriteFileText(b / "Contents/Info.plist", ReadFileText(b / "Contents/Info.plist") + " ");
            },
            "Signature verification failed with error: -4"},
        {"file added", "maker", [](const fs::path& b) { WriteFileText(b / "Contents/MacOS/helper", "x"); },
            "Signature verification failed with error: -4"},
        {"file removed", "maker", [](const fs::path& b) { fs::remove(b / "Contents/Resources/greeting.txt"); },
            "Signature verification failed with error: -4"},
        {"executable bit flipped", "maker",
            [](const fs::path& b) { fs::permissions(b / "Contents/Resources/greeting.txt", fs::perms(0755)); },
            "Signature verification failed with error: -4"},
        {"link retargeted", "maker",
            [](const fs::path& b) {
                // The old link has to go first, because create_symlink fails on a path that
                // exists.
                fs::remove(b / "Contents/Resources/current");
                // The target is relative to Contents/Resources, so it leads to
                // Contents/MacOS/Sample, still inside the bundle. The row therefore tests a
                // changed target and not a link that leaves the bundle.
                fs::create_symlink("../MacOS/Sample", b / "Contents/Resources/current");
            },
            "Signature verification failed with error: -4"},
        {"CodeResources edited", "maker",
            [](const fs::path& b) {
                const fs::path list = b / "Contents/_CodeSignature/CodeResources";
                std::string text = ReadFileText(list);
                // Picks a digit that differs from the present character, so the edit is never a
                // no-op: '0' becomes '1' and anything else becomes '0'. The length stays the same.
                text[2] = text[2] == '0' ? '1' : '0';
                WriteFileText(list, text);
            },
            "Signature verification failed with error: -3"},
        {"signed by another name", "other", [](const fs::path&) {}, "Signature verification failed with error: -5"},
        {"chained to a non-platform root", "foreign-maker", [](const fs::path&) {},
            "Signature verification failed with error: -5"},
        {"revoked", "maker-revoked", [](const fs::path&) {}, "Signature verification failed with error: -5"},
        {"removed", "maker", [](const fs::path& b) { fs::remove_all(b); },
            "Failed to initialize mac signature evaluator"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder per row keeps one row's damage, up to removing the whole bundle, away from the
        // next.
        TestSupport::TempFolder folder;
        const fs::path bundle = TestSupport::MakeSampleApp(folder.Path());
        const util::VoidOrError signedBundle = CS::SignBundle(bundle, Identity(c.leaf));
        // Stops the test if signing failed, since an unsigned bundle would fail for a reason
        // unrelated to the row.
        ASSERT_FALSE(signedBundle.has_error()) << signedBundle.get_error();
        // This has to follow the signing; a change made before it would be covered by the
        // signature.
        c.tamper(bundle);
        const util::VoidOrError result = Security::VerifyAppSignature(Base::FilePath(bundle.string()));
        if (std::string(c.error).empty()) {
            EXPECT_FALSE(result.has_error()) << result.get_error();
        } else {
            ASSERT_TRUE(result.has_error());
            EXPECT_EQ(result.get_error(), c.error);
        }
    }
}

// The path does not exist, so success with the check turned off shows that the bundle was not
// evaluated. The same path fails once the check is on.
TEST_F(CodeSignatureChecksTest, ConfigurationCanTurnTheAppCheckOff)
{
    // VerifyAppSignature accepts this local type as its configuration, so the getter is what it
    // needs from one.
    struct Config {
        bool verify;
        bool GetVerifyApplicationSignature() const { return verify; }
    };
    TestSupport::TestLog log;
    const Base::FilePath missing((m_work.Path() / "Missing.app").string());
    EXPECT_FALSE(Security::VerifyAppSignature(missing, Config{false}).has_error());
    // ElementsAre also requires that this is the only message, so it is checked before the later
    // calls can log more.
    EXPECT_THAT(
        log.Messages(), ElementsAre("SECURITY | Signature verification for '" + missing.AsUTF8() + "' was disabled"));
    EXPECT_TRUE(Security::VerifyAppSignature(missing, Config{true}).has_error());
    EXPECT_FALSE(Security::VerifyAppSignature(Base::FilePath(SignedSample().string()), Config{true}).has_error());
}

TEST_F(CodeSignatureChecksTest, VerifySignatureChecksTheDecodedBytesAsTheyAre)
{
    // Valid UTF-8 with a two-byte character (c3 a9) and a three-byte one (e2 82 ac).
    const std::string utf8 = "{\"name\": \"caf\xc3\xa9 \xe2\x82\xac\"}";
    // The byte ff occurs nowhere in valid UTF-8, so a check that converted the content to text on
    // the way could not see the signed bytes unchanged.
    const std::string notUtf8 = "{\"name\": \"caf\xe9\xff\"}";
    struct Case {
        const char* name;
        std::string content;
        Base::Base64String signature;
        const char* error;  // prefix; empty: verifies
    };
    // The signatures are made while the table is built, before any check runs. In the last row
    // std::string(1, '\0') keeps the NUL that a plain literal would end at, so five bytes follow a
    // signature that is good by itself. "!!!" has no Base64 characters and fails before any
    // signature is parsed.
    const std::vector<Case> cases = {
        {"UTF-8 content", utf8, Signature(utf8), ""},
        {"bytes that are not UTF-8", notUtf8, Signature(notUtf8), ""},
        {"content changed", utf8 + " ", Signature(utf8), "Failed to verify detached signature with status: -3 error: "},
        {"signed by another name", utf8, Signature(utf8, "other"),
            "Failed to verify detached signature with status: -5 error: the signer's common name"},
        {"revoked signer", utf8, Signature(utf8, "maker-revoked"),
            "Failed to verify detached signature with status: -5 error: the signer's chain does not satisfy the "
            "requirement: certificate revoked"},
        {"no signature", utf8, Base::Base64String("!!!"), "Failed to create NSData with detached signature"},
        {"damaged signature", utf8, Base64("not a signature"),
            "Failed to verify detached signature with status: -3 error: the signature is not a DER CMS structure"},
        {"bytes after the signature", utf8, Signature(utf8, "maker", std::string(1, '\0') + "more"),
            "Failed to verify detached signature with status: -3 error: the signature is not a DER CMS structure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const util::VoidOrError result = VerifySignature(Base64(c.content), c.signature);
        if (std::string(c.error).empty()) {
            EXPECT_FALSE(result.has_error()) << result.get_error();
        } else {
            ASSERT_TRUE(result.has_error());
            // Some rows give only the start of the text, so the end of the layer's message is left
            // open.
            EXPECT_THAT(result.get_error(), StartsWith(c.error));
        }
    }
}

// The signature itself is good here; what is absent is the revocation list for the signer's chain,
// and that alone has to make the check fail.
TEST_F(CodeSignatureChecksTest, VerifySignatureNeedsACrlForTheSignersChain)
{
    const fs::path served = s_server->FilesFolder() / "intermediate.crl";
    const fs::path aside = m_work.Path() / "intermediate.crl";
    // Moves the list out of the served folder. Both folders must be on one file system, as rename
    // does not copy between them.
    fs::rename(served, aside);
    const util::VoidOrError result = VerifySignature(Base64("content"), Signature("content"));
    // Put back before the assertions: a failing ASSERT leaves the test at once and would keep the
    // file from later users of the server.
    fs::rename(aside, served);
    ASSERT_TRUE(result.has_error());
    // The text lacks the "Failed to verify detached signature" prefix, which places the failure in
    // the trust evaluation and not in the signature check.
    EXPECT_EQ(result.get_error(), "Failed to verify certificate, error: unable to get certificate CRL");
}

TEST_F(CodeSignatureChecksTest, RefusedRequirementText)
{
    auto settings = CS::TrustSettings::LoadFromResources(s_folder->Path() / "Resources");
    ASSERT_TRUE(settings.has_value()) << settings.get_error();
    // The requirement puts this name in double quotes, so the inner quote closes the string after
    // "Quote " and the rest cannot be parsed.
    settings->makerCertificateName = "Quote \" inside";
    UseSettings(settings.get_value());
    // The same refusal gives two texts. The evaluator discards the parser's message and answers
    // with one fixed text, while VerifySignature passes on the status and the message.
    EXPECT_EQ(Security::VerifyAppSignature(Base::FilePath(SignedSample().string())).get_error(),
        "Failed to initialize mac signature evaluator");
    EXPECT_THAT(VerifySignature(Base64("content"), Signature("content")).get_error(),
        StartsWith("Failed to create signature requirement with status: -6 error: requirement refused at "
                   "offset"));
}

TEST_F(CodeSignatureChecksTest, VerifyCertificateTrustsAndMatchesTheSubject)
{
    // Refuses each name it is offered, so the result rests on the subject alone for a certificate
    // that is otherwise trusted.
    const auto rejectAll = [](const std::string&) { return false; };
    struct Case {
        const char* name;
        std::string certificate;
        std::function<bool(const std::string&)> isExpectedSubject;
        const char* error;  // empty: passes
    };
    // "customer" is accepted by its common name, "customer-san" only by an alternative name. When
    // neither is accepted the error quotes the common name, "Customer Ltd", and not the
    // alternatives. Two common names are an error in themselves, even with a matcher that might
    // accept one.
    const std::vector<Case> cases = {
        {"common name accepted", "customer", HasMakerGroupHostSuffix, ""},
        {"alternative name accepted", "customer-san", HasMakerGroupHostSuffix, ""},
        {"nothing accepted", "customer", rejectAll,
            "Certificate verification failed, unexpected subject: customer.cvn.corvane"},
        {"alternative names not accepted", "customer-san", rejectAll,
            "Certificate verification failed, unexpected subject: Customer Ltd"},
        {"two common names", "two-cn", HasMakerGroupHostSuffix,
            "Invalid common name entry value, expected one element got: 2"},
        {"not a server certificate", "maker", HasMakerGroupHostSuffix,
            "Failed to verify certificate trust: Failed to verify certificate, error: unsuitable certificate purpose"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const util::VoidOrError result = VerifyCertificate(Base64(s_fixtures->Der(c.certificate)), c.isExpectedSubject);
        if (std::string(c.error).empty()) {
            EXPECT_FALSE(result.has_error()) << result.get_error();
        } else {
            ASSERT_TRUE(result.has_error());
            EXPECT_EQ(result.get_error(), c.error);
        }
    }
    // Bytes that do not decode as a certificate give a null handle, so this fails before trust or
    // subject is looked at.
    EXPECT_EQ(VerifyCertificate(Base64("not a certificate"), HasMakerGroupHostSuffix).get_error(),
        "Failed to create certificate object");
}

TEST_F(CodeSignatureChecksTest, VerifyCertificateTrustRefusesBadInputBeforeEvaluating)
{
    using Security::SecCertificateArray;
    using Security::SecCertificateRef;
    EXPECT_EQ(
        VerifyCertificateTrust(SecCertificateRef(), TrustPolicy::Revocation).get_error(), "No certificate to verify");
    EXPECT_EQ(VerifyCertificateTrust(SecCertificateArray{}, TrustPolicy::Revocation).get_error(),
        "Certificates array is empty");
    // The result of FromDer is dereferenced unchecked, so the fixture has to be valid DER.
    auto certificate = std::make_shared<const CS::Certificate>(*CS::Certificate::FromDer(s_fixtures->Der("maker")));
    // The null stands second, behind a good leaf, which shows that the whole array is examined and
    // not just its first element.
    EXPECT_EQ(VerifyCertificateTrust(SecCertificateArray{certificate, nullptr}, TrustPolicy::Revocation).get_error(),
        "At least one of the elements of the certificates array is not a SecCertificateRef");
    // The same certificate passes alone, so the refusal above was due to the null. It also passes
    // without the SSL policy, under which the subject test sees it refused for its purpose.
    EXPECT_FALSE(VerifyCertificateTrust(certificate, TrustPolicy::Revocation).has_error());
}

TEST_F(CodeSignatureChecksTest, BundleSignedByTheMakerOnlyWithAValidSignature)
{
    EXPECT_TRUE(IsBundleSignedByCorvaneAuthority(Base::FilePath(SignedSample().string())).get_value());
    // Both bundles are intact but signed by an identity that does not meet the requirement, which
    // is an answer of false and not an error.
    for (const char* leaf : {"other", "foreign-maker"}) {
        SCOPED_TRACE(leaf);
        TestSupport::TempFolder folder;
        const fs::path bundle = TestSupport::MakeSampleApp(folder.Path());
        const util::VoidOrError signedBundle = CS::SignBundle(bundle, Identity(leaf));
        ASSERT_FALSE(signedBundle.has_error()) << signedBundle.get_error();
        EXPECT_FALSE(IsBundleSignedByCorvaneAuthority(Base::FilePath(bundle.string())).get_value());
    }
    const fs::path tampered = SignedSample();
    // Changing a file after signing leaves the signing chain readable, so this too answers false.
    WriteFileText(tampered / "Contents/Resources/greeting.txt", "changed");
    EXPECT_FALSE(IsBundleSignedByCorvaneAuthority(Base::FilePath(tampered.string())).get_value());

    TestSupport::TempFolder folder;
    const fs::path unsigned_ = TestSupport::MakeSampleApp(folder.Path());
    // MakeSampleApp does not sign, so there is no chain to read and the result is an error where
    // the tampered bundle gave false.
    EXPECT_EQ(IsBundleSignedByCorvaneAuthority(Base::FilePath(unsigned_.string())).get_error(),
        "Failed to get signing certs from signing info");
    EXPECT_EQ(IsBundleSignedByCorvaneAuthority(Base::FilePath((folder.Path() / "Missing.app").string())).get_error(),
        "Failed to create SecStaticCode with status: -1");
    // An empty path is refused before any code object is made, hence no status; nothing follows
    // the colon because the path is empty.
    EXPECT_EQ(IsBundleSignedByCorvaneAuthority(Base::FilePath()).get_error(), "Invalid path: ");
}

TEST(MacSecApiFactoryTest, BuildsTheServiceFromTheProgramBundlesResources)
{
    TestSupport::ReleaseServer server;
    TestSupport::TempFolder folder;
    // Built after the server and the folder, because it needs the server's address and both paths.
    CodeSigningFixtures fixtures(folder.Path() / "certs", server.HttpUrl("/files"), server.FilesFolder());
    const fs::path bundle = folder.Path() / "Program.app";
    TestSupport::ScopedProgramBundle programBundle(bundle);
    // No testing factory: the factory's own service, dropped at the end.
    ScopedTestingFactory ownService(Security::MacSecApiFactory::GetInstance(), {});

    // Without the bundle's trust settings (a bundle without maker anchors)
    // every check fails as a check does, and nothing is asserted.
    TestSupport::AssertRecorder asserts;
    TestSupport::TestLog log;
    // The bundle has no Contents/Resources settings yet, so no service can be built.
    EXPECT_EQ(Security::MacSecApiFactory::GetForContext(), nullptr);
    const Base::FilePath app((folder.Path() / "Some.app").string());
    const std::string noService = "The code-signing service is unavailable";
    EXPECT_EQ(Security::VerifyAppSignature(app).get_error(), "Failed to initialize mac signature evaluator");
    EXPECT_EQ(IsBundleSignedByCorvaneAuthority(app).get_error(), noService);
    // The input is not a usable signature, yet the missing service is what gets reported: it is
    // looked for before the input is examined.
    EXPECT_EQ(VerifySignature(Base64("content"), Base64("signature")).get_error(), noService);
    EXPECT_EQ(VerifyCertificate(Base64("certificate"), [](const std::string&) { return true; }).get_error(), noService);
    // With a service an empty array gives "Certificates array is empty"; here the missing service
    // comes first.
    EXPECT_EQ(VerifyCertificateTrust(Security::SecCertificateArray{}, TrustPolicy::Revocation).get_error(), noService);
    EXPECT_TRUE(asserts.Reports().empty())
        << "asserted: " << asserts.Reports().front().expression << " in " << asserts.Reports().front().function;
    EXPECT_THAT(log.Messages().at(0), HasSubstr("SECURITY | Code-signing settings unavailable: "));

    // Supplies the settings in the same process. The next request succeeds, so an earlier failed
    // build is not remembered.
    fixtures.WriteResources(bundle / "Contents" / "Resources");
    Security::MacSecApi* service = Security::MacSecApiFactory::GetForContext();
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->GetMakerCertificateName(), CodeSigningFixtures::kMakerName);
    // Once made, the service is kept: a second request returns the same object.
    EXPECT_EQ(Security::MacSecApiFactory::GetForContext(), service);
}

}  // namespace
