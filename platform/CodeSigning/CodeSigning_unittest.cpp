#include "platform/CodeSigning/CodeResources.h"
#include "platform/CodeSigning/Requirement.h"
#include "platform/CodeSigning/Signer.h"
#include "platform/CodeSigning/StaticCode.h"
#include "platform/CodeSigning/Trust.h"
#include "platform/CodeSigning/TrustSettings.h"

#include "CodeSigningFixtures.h"
#include "FileText.h"
#include "ForkedChild.h"
#include "ReleaseServer.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "TextBytes.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <sstream>

namespace Platform::CodeSigning {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using TestSupport::CodeSigningFixtures;
using TestSupport::PemBlock;
using TestSupport::ReadFileText;
using TestSupport::WriteFileText;

constexpr const char* kMakerName = CodeSigningFixtures::kMakerName;

class CodeSigningTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_server = std::make_unique<TestSupport::ReleaseServer>();
        s_folder = std::make_unique<TestSupport::TempFolder>();
        s_fixtures = std::make_unique<CodeSigningFixtures>(
            s_folder->Path() / "certs", s_server->HttpUrl("/files"), s_server->FilesFolder());
        s_fixtures->WriteResources(s_folder->Path() / "Resources", "foreign-root");
        s_settings = std::make_unique<TrustSettings>(
            TrustSettings::LoadFromResources(s_folder->Path() / "Resources").get_value());
        s_settings->trustedAnchors.clear();
    }
    static void TearDownTestSuite()
    {
        s_settings.reset();
        s_fixtures.reset();
        s_folder.reset();
        s_server.reset();
    }

    static SigningIdentity Identity(const std::string& leaf, const std::string& issuer = "intermediate")
    {
        std::vector<fs::path> chain;
        if (issuer == "intermediate") {
            chain.push_back(s_fixtures->Pem("intermediate"));
        }
        auto identity = SigningIdentity::FromPemFiles(s_fixtures->Pem(leaf), s_fixtures->Key(leaf), chain);
        EXPECT_TRUE(identity.has_value()) << identity.get_error();
        return std::move(identity).get_value();
    }

    fs::path SignedSample(const std::string& leaf = "maker", const std::string& issuer = "intermediate")
    {
        const fs::path bundle = TestSupport::MakeSampleApp(m_work.Path());
        const util::VoidOrError signedBundle = SignBundle(bundle, Identity(leaf, issuer));
        EXPECT_FALSE(signedBundle.has_error()) << signedBundle.get_error();
        return bundle;
    }

    static Requirement BundleRequirement()
    {
        return Requirement::Parse(std::string("anchor apple generic and anchor trusted and "
                                              "certificate leaf[subject.CN]=\"") +
            kMakerName + "\"")
            .get_value();
    }

    static StaticCode Code(const fs::path& path)
    {
        auto code = StaticCode::CreateWithPath(path);
        EXPECT_TRUE(code.has_value()) << code.get_error().message;
        return std::move(code).get_value();
    }

    // kStatusSuccess and no message for a check that passed.
    static StaticCode::Failure StatusOf(const util::VoidOrErrorOf<StaticCode::Failure>& checked)
    {
        return checked.has_error() ? checked.get_error() : StaticCode::Failure{kStatusSuccess, ""};
    }

    StaticCode::Failure Check(const fs::path& path, const TrustSettings& settings = *s_settings)
    {
        auto code = StaticCode::CreateWithPath(path);
        if (code.has_error()) {
            return code.get_error();
        }
        const Requirement requirement = BundleRequirement();
        return StatusOf(code->CheckValidity(&requirement, settings));
    }

    static Certificate Cert(const std::string& name) { return *Certificate::FromDer(s_fixtures->Der(name)); }

    // The fixture's CRL NAME.crl (root or intermediate) in PEM form.
    static std::string CrlPem(const std::string& name)
    {
        return PemBlock("X509 CRL", ReadFileText(s_server->FilesFolder() / (name + ".crl")));
    }

    static inline std::unique_ptr<TestSupport::ReleaseServer> s_server;
    static inline std::unique_ptr<TestSupport::TempFolder> s_folder;
    static inline std::unique_ptr<CodeSigningFixtures> s_fixtures;
    static inline std::unique_ptr<TrustSettings> s_settings;
    TestSupport::TempFolder m_work;
};

TEST(RequirementTest, AcceptsTheThreeClausesJoinedByAnd)
{
    auto requirement = Requirement::Parse(
        R"(anchor apple generic and anchor trusted and certificate leaf[subject.CN]="A \"quoted\" \\ name")");
    ASSERT_TRUE(requirement.has_value()) << requirement.get_error();
    EXPECT_TRUE(requirement->platformAnchor);
    EXPECT_TRUE(requirement->trustedAnchor);
    EXPECT_EQ(requirement->leafCommonName, R"(A "quoted" \ name)");

    requirement = Requirement::Parse("anchor trusted");
    ASSERT_TRUE(requirement.has_value()) << requirement.get_error();
    EXPECT_FALSE(requirement->platformAnchor);
    EXPECT_FALSE(requirement->leafCommonName);
}

TEST(RequirementTest, RefusesEverythingElse)
{
    for (const char* text : {"", "anchor apple", "anchor trusted and", "anchor trusted or anchor apple generic",
             "anchor trusted  and anchor apple generic", "identifier \"com.example\"",
             "certificate leaf[subject.CN]=\"unterminated", "certificate leaf[subject.CN]=unquoted",
             "certificate leaf[subject.CN]=\"bad \\escape\"",
             "certificate leaf[subject.CN]=\"A\" and certificate leaf[subject.CN]=\"B\"",
             "anchor trusted and anchor trusted extra", "Anchor trusted"}) {
        const auto requirement = Requirement::Parse(text);
        ASSERT_TRUE(requirement.has_error()) << text;
        EXPECT_THAT(requirement.get_error(), HasSubstr("requirement refused at offset")) << text;
    }
}

TEST(CodeResourcesTest, ListsEveryEntrySortedWithKindAndHash)
{
    TestSupport::TempFolder folder;
    const fs::path bundle = TestSupport::MakeSampleApp(folder.Path());
    const auto made = CodeResources::Make(bundle);
    ASSERT_TRUE(made.has_value()) << made.get_error();
    const std::string& list = made.get_value();
    EXPECT_THAT(list,
        HasSubstr(
            "x 3ab9f954e88d36b7dd4e4d07f010d4dbe7bcbb5899b38945a22de7673444b68c Contents/MacOS/Sample\n"
            "l e539c04ee47518557748853cfbb301885bc4d636fda99164686708d5bab35f20 Contents/Resources/current\n"
            "f 05d4050fc7037ad81bd6db39b2e7bf0e814853187cdd4199f9e4d561ad37c2f5 Contents/Resources/greeting.txt\n"));
    EXPECT_TRUE(list.starts_with("f ")) << list;
    EXPECT_THAT(list, HasSubstr(" Contents/Info.plist\nx "));
}

// Files hashed whole whatever their size: empty, a whole number of read
// blocks, and many blocks with a tail.
TEST(CodeResourcesTest, HashesEveryFileWholeWhateverItsSize)
{
    TestSupport::TempFolder folder;
    const fs::path bundle = TestSupport::MakeSampleApp(folder.Path());
    const auto patterned = [](size_t size) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<char>((i * 31 + i / 4096) % 251);
        }
        return bytes;
    };
    WriteFileText(bundle / "Contents/Resources/empty", "");
    WriteFileText(bundle / "Contents/Resources/medium", patterned(1024 * 1024));
    WriteFileText(bundle / "Contents/Resources/large", patterned(9 * 1024 * 1024 + 123));
    const auto made = CodeResources::Make(bundle);
    ASSERT_TRUE(made.has_value()) << made.get_error();
    EXPECT_THAT(made.get_value(),
        HasSubstr("f e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855 Contents/Resources/empty\n"
                  "f 05d4050fc7037ad81bd6db39b2e7bf0e814853187cdd4199f9e4d561ad37c2f5 Contents/Resources/greeting.txt\n"
                  "f 821b97d55019f097458101b43e455aa81d633656c24b4ac9bb8fab6e6f2d681c Contents/Resources/large\n"
                  "f 1850821b6228c03fc2f3eb4d4879042a02739a5c61642d672a4e269594d27cec Contents/Resources/medium\n"));
}

// A stored list is told apart from the bundle by its first difference: an
// entry of the bundle the list lacks or holds otherwise, in path order, then
// the first listed path the bundle lacks. A path listed twice counts with its
// last line; a line without a kind, a hash and a path counts for nothing.
TEST(CodeResourcesTest, AStoredListDiffersFromTheBundleByItsFirstDifference)
{
    TestSupport::TempFolder folder;
    const fs::path bundle = TestSupport::MakeSampleApp(folder.Path());
    const std::string list = CodeResources::Make(bundle).get_value();
    const std::string greeting = "Contents/Resources/greeting.txt\n";
    const std::size_t greetingLine = list.rfind('\n', list.find(greeting)) + 1;
    const std::string right = list.substr(greetingLine, list.find(greeting) + greeting.size() - greetingLine);
    const std::string wrong = "f 00 " + greeting;
    const auto without = [&](const std::string& line) {
        std::string text = list;
        return text.erase(text.find(line), line.size());
    };
    const auto reversed = [&] {
        std::istringstream lines(list);
        std::string reversedList;
        for (std::string line; std::getline(lines, line);) {
            reversedList.insert(0, line + "\n");
        }
        return reversedList;
    };
    const struct {
        const char* name;
        std::string stored;
        std::string difference;
    } cases[] = {
        {"an entry changed", without(right) + wrong, "modified: Contents/Resources/greeting.txt"},
        {"an entry left out", without(right), "added: Contents/Resources/greeting.txt"},
        {"entries beyond the bundle", list + "f 00 Contents/zzz\nf 00 Contents/aaa\n", "missing: Contents/aaa"},
        {"a path twice, the last line wrong", list + wrong, "modified: Contents/Resources/greeting.txt"},
        {"a path twice, the last line right", wrong + list, "the resource list is not in its canonical form"},
        {"lines in another order", reversed(), "the resource list is not in its canonical form"},
        {"a line of one word", list + "garbage\n", "the resource list is not in its canonical form"},
        {"no line break at the end", list.substr(0, list.size() - 1), "the resource list is not in its canonical form"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const util::VoidOrError matches = CodeResources::Listing(bundle).Matches(c.stored);
        ASSERT_TRUE(matches.has_error());
        EXPECT_EQ(matches.get_error(), c.difference);
    }
    EXPECT_FALSE(CodeResources::Listing(bundle).Matches(list).has_error());
}

// A stored list as large as a resource list may be, of the shortest lines
// (a signer of any code-signing certificate gets this far), costs less
// memory than itself to tell from the bundle: the listing's read buffers,
// not a structure per line. The compare runs alone in a child process, so
// what other tests' threads hold at the time does not count.
TEST(CodeResourcesTest, ALargeStoredListOfShortLinesCostsLittleMemoryToCompare)
{
    constexpr std::size_t kListBytes = std::size_t{16} << 20;
    TestSupport::TempFolder folder;
    const fs::path bundle = TestSupport::MakeSampleApp(folder.Path());
    std::string stored;
    stored.reserve(kListBytes);
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._";
    for (std::size_t n = 0; stored.size() + 9 <= kListBytes; ++n) {
        stored += "f 0 ";
        for (std::size_t rest = n, letter = 0; letter < 4; ++letter, rest /= 64) {
            stored += kLetters[rest % 64];
        }
        stored += '\n';
    }
    const TestSupport::PeakInChild compared = TestSupport::MeasurePeakInChild([&] {
        const util::VoidOrError matches = CodeResources::Listing(bundle).Matches(stored);
        return matches.has_error() ? matches.get_error() : std::string("no difference");
    });
    ASSERT_EQ(compared.failure, "");
    EXPECT_EQ(compared.answer, "added: Contents/Info.plist");
    EXPECT_LT(compared.grownKilobytes, kListBytes / 1024) << "the peak grew by " << compared.grownKilobytes << " kB";
}

TEST_F(CodeSigningTest, SignedBundleVerifiesAndCarriesTheSignersChain)
{
    const fs::path bundle = SignedSample();
    const StaticCode::Failure checked = Check(bundle);
    EXPECT_EQ(checked.status, kStatusSuccess) << checked.message;

    const auto copied = Code(bundle).CopySigningCertificates();
    ASSERT_TRUE(copied.has_value()) << copied.get_error().message;
    const std::optional<std::vector<Certificate>>& certificates = copied.get_value();
    ASSERT_TRUE(certificates);
    ASSERT_EQ(certificates->size(), 2u);
    EXPECT_EQ(certificates->at(0).FirstCommonName(), kMakerName);
    EXPECT_EQ(certificates->at(1).FirstCommonName(), "Corvane Test Code Signing CA");
}

TEST_F(CodeSigningTest, UnsignedOrMissingCodeFails)
{
    const fs::path bundle = TestSupport::MakeSampleApp(m_work.Path());
    EXPECT_EQ(Check(bundle).status, kStatusUnsigned);
    EXPECT_EQ(Check(m_work.Path() / "Missing.app").status, kStatusNoSuchCode);

    const auto copied = Code(bundle).CopySigningCertificates();
    ASSERT_TRUE(copied.has_value()) << copied.get_error().message;
    EXPECT_FALSE(copied.get_value());
}

TEST_F(CodeSigningTest, EveryTamperFailsWithItsReason)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> tamper;
        Status status;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"byte changed",
            [](const fs::path& b) { WriteFileText(b / "Contents/Resources/greeting.txt", "Hello from Sample!"); },
            kStatusResourcesModified, "modified: Contents/Resources/greeting.txt"},
        {"file added", [](const fs::path& b) { WriteFileText(b / "Contents/Resources/extra.txt", "x"); },
            kStatusResourcesModified, "added: Contents/Resources/extra.txt"},
        {"file added beside the signature",
            [](const fs::path& b) { WriteFileText(b / "Contents/_CodeSignature/extra", "x"); },
            kStatusResourcesModified, "added: Contents/_CodeSignature/extra"},
        {"file removed", [](const fs::path& b) { fs::remove(b / "Contents/Info.plist"); }, kStatusResourcesModified,
            "missing: Contents/Info.plist"},
        {"executable bit flipped",
            [](const fs::path& b) { fs::permissions(b / "Contents/MacOS/Sample", fs::perms(0644)); },
            kStatusResourcesModified, "modified: Contents/MacOS/Sample"},
        {"link retargeted",
            [](const fs::path& b) {
                fs::remove(b / "Contents/Resources/current");
                fs::create_symlink("../Info.plist", b / "Contents/Resources/current");
            },
            kStatusResourcesModified, "modified: Contents/Resources/current"},
        {"link leaving the bundle",
            [](const fs::path& b) {
                fs::remove(b / "Contents/Resources/current");
                fs::create_symlink("../../../outside", b / "Contents/Resources/current");
            },
            kStatusResourcesModified, "link leaves the bundle: Contents/Resources/current"},
        {"absolute link", [](const fs::path& b) { fs::create_symlink(b / "Contents", b / "Contents/abs"); },
            kStatusResourcesModified, "link leaves the bundle: Contents/abs"},
        {"other file type", [](const fs::path& b) { ASSERT_EQ(mkfifo((b / "Contents/pipe").c_str(), 0600), 0); },
            kStatusResourcesModified, "unsupported file type: Contents/pipe"},
        {"CodeResources edited",
            [](const fs::path& b) {
                const fs::path list = b / CodeResources::kResourcesPath;
                WriteFileText(list, ReadFileText(list) + "f 00 Contents/more\n");
            },
            kStatusSignatureInvalid, ""},
        {"signature damaged",
            [](const fs::path& b) { WriteFileText(b / CodeResources::kSignaturePath, "not a signature"); },
            kStatusSignatureInvalid, "DER CMS"},
        {"resource list removed", [](const fs::path& b) { fs::remove(b / CodeResources::kResourcesPath); },
            kStatusSignatureInvalid, "the resource list is missing"},
        // Files read whole are judged by their size first (sparse here).
        {"signature of 1 GiB",
            [](const fs::path& b) { fs::resize_file(b / CodeResources::kSignaturePath, std::uintmax_t{1} << 30); },
            kStatusSignatureInvalid, "the signature is larger than 1048576 bytes"},
        {"resource list over its bound",
            [](const fs::path& b) {
                fs::resize_file(b / CodeResources::kResourcesPath, (std::uintmax_t{16} << 20) + 1);
            },
            kStatusSignatureInvalid, "the resource list is larger than 16777216 bytes"},
        {"signature a FIFO",
            [](const fs::path& b) {
                fs::remove(b / CodeResources::kSignaturePath);
                ASSERT_EQ(mkfifo((b / CodeResources::kSignaturePath).c_str(), 0600), 0);
            },
            kStatusUnsigned, "code object is not signed at all"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TempFolder folder;
        const fs::path bundle = TestSupport::MakeSampleApp(folder.Path());
        const util::VoidOrError signedBundle = SignBundle(bundle, Identity("maker"));
        ASSERT_FALSE(signedBundle.has_error()) << signedBundle.get_error();
        c.tamper(bundle);
        const StaticCode::Failure checked = Check(bundle);
        EXPECT_EQ(checked.status, c.status);
        EXPECT_THAT(checked.message, HasSubstr(c.reason));
    }
}

// A bundle of a few hundred files, hashed on several threads at once: it
// verifies, and with several tampers at once the check reports the first
// one that a walk in path order meets, whichever thread hashed it first.
TEST_F(CodeSigningTest, ABundleOfManyFilesVerifiesAndReportsItsFirstTamperInPathOrder)
{
    constexpr int kFiles = 300;
    const auto data = [](int n) {
        std::string name = std::to_string(n);
        return "Contents/Resources/data/file" + std::string(3 - name.size(), '0') + name;
    };
    const fs::path bundle = TestSupport::MakeSampleApp(m_work.Path() / "signed");
    fs::create_directories(bundle / "Contents/Resources/data");
    for (int n = 0; n < kFiles; ++n) {
        // 0 to 160 KB, about 24 MB in all.
        std::string bytes(static_cast<size_t>(n) * 7919 % 160'000, '\0');
        for (size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<char>((i * 31 + static_cast<size_t>(n)) % 251);
        }
        WriteFileText(bundle / data(n), bytes);
    }
    const util::VoidOrError signedBundle = SignBundle(bundle, Identity("maker"));
    ASSERT_FALSE(signedBundle.has_error()) << signedBundle.get_error();
    const StaticCode::Failure verified = Check(bundle);
    EXPECT_EQ(verified.status, kStatusSuccess) << verified.message;
    const std::string list = CodeResources::Make(bundle).get_value();
    std::vector<std::string> paths;
    for (size_t at = 0; at < list.size(); at = list.find('\n', at) + 1) {
        paths.push_back(list.substr(at + 67, list.find('\n', at) - at - 67));
    }
    EXPECT_EQ(paths.size(), kFiles + 4u);
    EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));

    const auto modify = [&](int n) { return [&, n](const fs::path& b) { WriteFileText(b / data(n), "changed"); }; };
    const auto leave = [&](int n) {
        return [&, n](const fs::path& b) {
            fs::remove(b / data(n));
            fs::create_symlink("../../../../outside", b / data(n));
        };
    };
    const auto pipe = [&](int n) {
        return [&, n](const fs::path& b) {
            fs::remove(b / data(n));
            ASSERT_EQ(mkfifo((b / data(n)).c_str(), 0600), 0);
        };
    };
    const auto remove = [&](int n) { return [&, n](const fs::path& b) { fs::remove(b / data(n)); }; };
    const auto add = [](const std::string& path) {
        return [path](const fs::path& b) { WriteFileText(b / path, "extra"); };
    };
    const auto retarget = [](const fs::path& b) {
        fs::remove(b / "Contents/Resources/current");
        fs::create_symlink("../Info.plist", b / "Contents/Resources/current");
    };
    struct Case {
        const char* name;
        std::vector<std::function<void(const fs::path&)>> tampers;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"two modified and one extra", {modify(250), add(data(120) + "x"), modify(40)}, "modified: " + data(40)},
        {"a missing file comes after a modified one", {remove(10), modify(290)}, "modified: " + data(290)},
        {"extra before a changed link", {retarget, add("Contents/Resources/aaa")}, "added: Contents/Resources/aaa"},
        {"a changed link before a modified file", {modify(299), retarget}, "modified: Contents/Resources/current"},
        {"the last file modified", {modify(kFiles - 1)}, "modified: " + data(kFiles - 1)},
        {"links leaving the bundle around a pipe", {leave(270), pipe(150), leave(30)},
            "link leaves the bundle: " + data(30)},
        {"a pipe before a link leaving the bundle", {leave(280), pipe(20)}, "unsupported file type: " + data(20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TempFolder folder;
        const fs::path copy = folder.Path() / "Sample.app";
        fs::copy(bundle, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        for (const auto& tamper : c.tampers) {
            tamper(copy);
        }
        const StaticCode::Failure checked = Check(copy);
        EXPECT_EQ(checked.status, kStatusResourcesModified);
        EXPECT_EQ(checked.message, "the bundle does not match its resource list: " + c.reason);
    }
}

TEST_F(CodeSigningTest, SignerMustSatisfyTheRequirement)
{
    struct Case {
        const char* leaf;
        const char* issuer;
        const char* reason;
    };
    for (const Case& c : {Case{"other", "intermediate", "common name does not satisfy"},
             Case{"foreign-maker", "foreign-root", "unable to get local issuer certificate"},
             Case{"maker-revoked", "intermediate", "certificate revoked"},
             Case{"customer", "intermediate", "not for code signing"}}) {
        SCOPED_TRACE(c.leaf);
        TestSupport::TempFolder folder;
        const fs::path bundle = TestSupport::MakeSampleApp(folder.Path());
        const util::VoidOrError signedBundle = SignBundle(bundle, Identity(c.leaf, c.issuer));
        ASSERT_FALSE(signedBundle.has_error()) << signedBundle.get_error();
        const StaticCode::Failure checked = Check(bundle);
        EXPECT_EQ(checked.status, kStatusRequirementFailed);
        EXPECT_THAT(checked.message, HasSubstr(c.reason));
    }
}

// The files are hashed while the signature and the signer are checked; a
// bundle that fails several checks still answers the first in their order:
// the signature, its use for code signing, the resources, the requirement.
TEST_F(CodeSigningTest, ABundleFailingSeveralChecksAnswersTheFirstInTheirOrder)
{
    const auto modify = [](const fs::path& b) { WriteFileText(b / "Contents/Resources/greeting.txt", "changed"); };
    struct Case {
        const char* leaf;
        std::function<void(const fs::path&)> tamper;
        Status status;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"maker",
            [&](const fs::path& b) {
                modify(b);
                // A large file, still being hashed when the signature fails.
                WriteFileText(b / "Contents/Resources/large", "");
                fs::resize_file(b / "Contents/Resources/large", std::uintmax_t{256} << 20);
                WriteFileText(b / CodeResources::kSignaturePath, "not a signature");
            },
            kStatusSignatureInvalid, "DER CMS"},
        {"customer", modify, kStatusRequirementFailed, "not for code signing"},
        {"other", modify, kStatusResourcesModified, "modified: Contents/Resources/greeting.txt"},
        {"maker-revoked", modify, kStatusResourcesModified, "modified: Contents/Resources/greeting.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leaf);
        TestSupport::TempFolder folder;
        const fs::path bundle = TestSupport::MakeSampleApp(folder.Path());
        const util::VoidOrError signedBundle = SignBundle(bundle, Identity(c.leaf));
        ASSERT_FALSE(signedBundle.has_error()) << signedBundle.get_error();
        c.tamper(bundle);
        const StaticCode::Failure checked = Check(bundle);
        EXPECT_EQ(checked.status, c.status);
        EXPECT_THAT(checked.message, HasSubstr(c.reason));
    }
}

TEST_F(CodeSigningTest, TrustedAnchorsCountOnlyWithoutThePlatformClause)
{
    const fs::path bundle = SignedSample("foreign-maker", "foreign-root");
    TrustSettings settings = *s_settings;
    settings.trustedAnchors = {Cert("foreign-root")};
    EXPECT_EQ(Check(bundle, settings).status, kStatusRequirementFailed);

    const StaticCode code = Code(bundle);
    const Requirement trusted =
        Requirement::Parse(std::string("anchor trusted and certificate leaf[subject.CN]=\"") + kMakerName + "\"")
            .get_value();
    const StaticCode::Failure withTrusted = StatusOf(code.CheckValidity(&trusted, settings));
    EXPECT_EQ(withTrusted.status, kStatusSuccess) << withTrusted.message;
    EXPECT_EQ(StatusOf(code.CheckValidity(&trusted, *s_settings)).status, kStatusRequirementFailed);
}

TEST_F(CodeSigningTest, DetachedSignatureCoversTheFilesBytes)
{
    const fs::path file = m_work.Path() / "content";
    const std::string content = "{\"name\": \"\xc3\xa9t\xc3\xa9\"}";
    WriteFileText(file, content);
    const auto signature = SignData(content, Identity("maker"));
    ASSERT_TRUE(signature.has_value()) << signature.get_error();

    StaticCode code = Code(file);
    const Requirement requirement = BundleRequirement();
    EXPECT_EQ(StatusOf(code.CheckValidity(&requirement, *s_settings)).status, kStatusUnsigned);
    EXPECT_EQ(
        StatusOf(Code(m_work.Path()).SetDetachedSignature(signature.get_value())).status, kStatusParameterInvalid);
    ASSERT_EQ(StatusOf(code.SetDetachedSignature(signature.get_value())).status, kStatusSuccess);
    const StaticCode::Failure checked = StatusOf(code.CheckValidity(&requirement, *s_settings));
    EXPECT_EQ(checked.status, kStatusSuccess) << checked.message;

    WriteFileText(file, content + " ");
    EXPECT_EQ(StatusOf(code.CheckValidity(&requirement, *s_settings)).status, kStatusSignatureInvalid);
}

TEST_F(CodeSigningTest, TrustEvaluationUnderRevocationAndSslPolicies)
{
    const std::vector<TrustPolicy> revocation = {TrustPolicy::Revocation(11)};
    const std::vector<TrustPolicy> both = {TrustPolicy::Revocation(11), TrustPolicy::Ssl(true, std::nullopt)};
    struct Case {
        const char* name;
        std::vector<Certificate> certificates;
        std::vector<TrustPolicy> policies;
        unsigned options;
        const char* error;  // empty: trusted
    };
    const std::vector<Case> cases = {
        {"maker with intermediate", {Cert("maker"), Cert("intermediate")}, revocation, 20, ""},
        {"issuer fetched from its caIssuers address", {Cert("maker")}, revocation, 20, ""},
        {"issuer missing without fetching", {Cert("maker")}, revocation, 16, "unable to get local issuer certificate"},
        {"revoked", {Cert("maker-revoked"), Cert("intermediate")}, revocation, 20, "certificate revoked"},
        {"foreign root", {Cert("foreign-maker")}, revocation, 20, "self-signed certificate in certificate chain"},
        {"customer for TLS", {Cert("customer")}, both, 20, ""},
        {"code-signing leaf for TLS", {Cert("maker")}, both, 20, "unsuitable certificate purpose"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Trust trust(*s_settings, c.certificates, c.policies);
        trust.SetNetworkFetchAllowed(true);
        trust.SetOptions(c.options);
        const util::VoidOrError evaluated = trust.Evaluate();
        EXPECT_EQ(evaluated.has_error() ? evaluated.get_error() : "", c.error);
    }
}

TEST_F(CodeSigningTest, NoReachableCrlMeansNotTrusted)
{
    const fs::path served = s_server->FilesFolder() / "intermediate.crl";
    const fs::path aside = m_work.Path() / "intermediate.crl";
    fs::rename(served, aside);
    Trust trust(*s_settings, {Cert("maker"), Cert("intermediate")}, {TrustPolicy::Revocation(11)});
    trust.SetNetworkFetchAllowed(true);
    trust.SetOptions(20);
    EXPECT_EQ(trust.Evaluate().get_error(), "unable to get certificate CRL");

    // The CRL folder stands in for the distribution point.
    TrustSettings settings = *s_settings;
    settings.crlFolder = m_work.Path();
    Trust withFolder(settings, {Cert("maker"), Cert("intermediate")}, {TrustPolicy::Revocation(11)});
    withFolder.SetOptions(20);
    fs::copy_file(s_server->FilesFolder() / "root.crl", m_work.Path() / "root.crl");
    const util::VoidOrError evaluated = withFolder.Evaluate();
    EXPECT_FALSE(evaluated.has_error()) << evaluated.get_error();
    fs::rename(aside, served);
}

// Every CRL that is not read, from the CRL folder or from a distribution
// point, is named in a WARNING with the reason: revocation is not checked
// against it, so with no other CRL for the maker the required check fails.
// A file of exactly 16 MiB is read, every CRL of a PEM file with it.
TEST_F(CodeSigningTest, EveryCrlSkippedIsNamedInAWarning)
{
    constexpr std::size_t kBound = 16 * 1024 * 1024;
    const std::string notACrl = "it is not a CRL in PEM or DER form";
    struct Case {
        const char* name;
        // A file rooted in the CRL folder (empty: the folder itself), or a
        // distribution point of the maker.
        std::string where;
        // Makes the file; none for a distribution point.
        std::function<void(const fs::path&)> make;
        // The reason the WARNING gives.
        ::testing::Matcher<std::string> why;
        // Read and used: no WARNING, and the chain is trusted.
        bool read = false;
    };
    auto write = [](std::string text) { return [text](const fs::path& path) { WriteFileText(path, text); }; };
    auto link = [](std::string target) { return [target](const fs::path& path) { fs::create_symlink(target, path); }; };
    const std::string both = CrlPem("root") + CrlPem("intermediate");
    const std::vector<Case> cases = {
        {"exactly at the bound, two PEM CRLs", "at-bound.pem", write(both + std::string(kBound - both.size(), '\n')),
            ::testing::_, true},
        {"beyond the bound", "beyond-bound.crl", write(std::string(kBound + 1, 'x')),
            "it is larger than 16777216 bytes"},
        {"not a CRL", "garbage.crl", write("not a CRL"), notACrl},
        {"a certificate", "intermediate.pem", write(ReadFileText(s_fixtures->Pem("intermediate"))), notACrl},
        {"a folder", "folder.crl", [](const fs::path& path) { fs::create_directory(path); },
            "it is not a regular file"},
        {"a FIFO", "fifo.crl", [](const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); },
            "it is not a regular file"},
        {"a link to nothing", "dangling.crl", link("nowhere"), "it cannot be read"},
        // A regular file that even root cannot read: this process's memory
        // from address 0.
        {"a file whose read fails", "memory.crl", link("/proc/self/mem"), "it cannot be read"},
        {"a CRL folder that is a file", "", write(""), "the folder cannot be read (Not a directory)"},
        {"a 404", s_server->HttpUrl("/status/404"), nullptr, "the status is 404"},
        {"another status", s_server->HttpUrl("/status/500"), nullptr, "the status is 500"},
        {"a refused connection", "http://127.0.0.1:" + std::to_string(TestSupport::ClosedPort()) + "/root.crl", nullptr,
            HasSubstr("Couldn't connect to server")},
        {"a connection lost", s_server->HttpUrl("/short?length=1000&send=10"), nullptr,
            ::testing::StartsWith("transfer closed with")},
        {"beyond the bound", s_server->HttpUrl("/head?length=16777217"), nullptr,
            "the response body is longer than 16777216 bytes"},
        {"not a CRL", s_server->HttpUrl("/status/200"), nullptr, notACrl},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.where);
        TestSupport::TestLog log;
        TrustSettings settings = *s_settings;
        std::vector<Certificate> chain = {Cert("maker"), Cert("intermediate")};
        std::string where = c.where;
        if (c.make) {
            const fs::path folder = m_work.Path() / ("CRLs-" + std::to_string(index));
            settings.crlFolder = folder;
            if (c.where.empty()) {
                c.make(folder);
                where = folder.string();
            } else {
                fs::create_directory(folder);
                fs::copy_file(s_server->FilesFolder() / "root.crl", folder / "root.crl");
                c.make(folder / c.where);
                where = (folder / c.where).string();
            }
        } else {
            const std::string leaf = "maker-crl-" + std::to_string(index);
            chain.front() =
                Certificate::FromPemOrDer(ReadFileText(s_fixtures->MakeMakerWithCrlAt(leaf, c.where)))->front();
        }
        ++index;
        Trust trust(settings, chain, {TrustPolicy::Revocation(11)});
        trust.SetNetworkFetchAllowed(!c.make);
        trust.SetOptions(20);
        const util::VoidOrError evaluated = trust.Evaluate();
        EXPECT_EQ(evaluated.has_error() ? evaluated.get_error() : "", c.read ? "" : "unable to get certificate CRL");

        const std::string head = " | WARNING | SECURITY | The CRL '" + where + "' is skipped: ";
        const std::string tail = "; revocation is not checked against it";
        std::vector<std::string> whys;
        for (const std::string& line : log.Lines()) {
            const std::size_t at = line.find(head);
            if (at != std::string::npos && line.ends_with(tail)) {
                whys.push_back(line.substr(at + head.size(), line.size() - tail.size() - at - head.size()));
            }
        }
        if (c.read) {
            EXPECT_EQ(log.Count("is skipped"), 0) << log.Contents();
        } else {
            EXPECT_THAT(whys, ::testing::Contains(c.why)) << log.Contents();
        }
    }
}

// Every complete CRL of a file or answer that decodes counts: in PEM any
// number of blocks, beside blocks of other kinds, white space and text, in DER
// one CRL after another. Of the CRLs of one issuer the newest counts, whatever
// their order; a delta CRL never does. A part that is not used is named in a
// WARNING, and the CRLs before and after it still count, under best-effort
// revocation (the check of runtime and program packages) as under required,
// from the CRL folder as from a distribution point. Bytes not read to their
// end fail required revocation where the CRLs read do not refuse already.
// (CrlFileTest reads every file of up to three such pieces; these rows show
// each rule end to end.)
TEST_F(CodeSigningTest, EveryCrlThatDecodesCountsAndWhatDoesNotIsNamed)
{
    const std::string url = s_server->HttpUrl("/files/table.crl");
    const fs::path served = s_server->FilesFolder() / "table.crl";
    const Certificate signer =
        Certificate::FromPemOrDer(ReadFileText(s_fixtures->MakeMakerWithCrlAt("maker-table", url)))->front();
    // Another CRL of the issuer, beside the table's: another file of the CRL
    // folder, or the first of two distribution points of this signer.
    const fs::path servedAside = s_server->FilesFolder() / "table-aside.crl";
    const fs::path signerWithAsidePem =
        s_fixtures->MakeMakerWithCrlAt("maker-table-aside", {s_server->HttpUrl("/files/table-aside.crl"), url});
    const Certificate signerWithAside = Certificate::FromPemOrDer(ReadFileText(signerWithAsidePem))->front();
    // DER certificates whose length octets hold a tab, a line end, a CR or a
    // space (30 82 09 11, 30 82 0a 11, ...), and one whose octets hold a tab
    // then a line end (30 82 09 0a); made side by side, each a few tries of
    // the fixture tool, while the CRLs below are made.
    const auto certificateOfLength = [](std::size_t length) {
        return std::async(std::launch::async, [length] {
            return s_fixtures->MakeCertificateNamed("table-" + std::to_string(length), "Table Certificate", length);
        });
    };
    auto tabCertificateMade = certificateOfLength(4 + 0x0911);
    auto lfCertificateMade = certificateOfLength(4 + 0x0a11);
    auto crCertificateMade = certificateOfLength(4 + 0x0d11);
    auto spaceCertificateMade = certificateOfLength(4 + 0x2011);
    auto tabLfCertificateMade = certificateOfLength(4 + 0x090a);
    // CRLs of the signer's issuer: the fixture's, issued now, and one of two
    // days ago, which do not list the signer; one of a day ago, which does.
    // And one of another issuer.
    const std::string now = ReadFileText(s_server->FilesFolder() / "intermediate.crl");
    const std::string stale = s_fixtures->MakeIntermediateCrl("table-stale", 48, "maker-revoked");
    const std::string revoking = s_fixtures->MakeIntermediateCrl("table-revoking", 24, "maker-table");
    const std::string other = ReadFileText(s_server->FilesFolder() / "root.crl");
    // A delta CRL of the issuer, newer than the others, not listing the
    // signer; and one so long that its first 100 bytes never hold its length.
    const std::string delta = s_fixtures->MakeIntermediateCrl("table-delta", 12, "maker-revoked", {.delta = true});
    const std::string cutLong =
        s_fixtures->MakeIntermediateCrl("table-long", 24, "maker-revoked", {.padding = 300}).substr(0, 100);
    auto pem = [](const std::string& der) { return PemBlock("X509 CRL", der); };
    const std::string brokenCrl = "-----BEGIN X509 CRL-----\nAAAA\n-----END X509 CRL-----\n";
    const std::string brokenCertificate = "-----BEGIN CERTIFICATE-----\n@@@@\n-----END CERTIFICATE-----\n";
    // Cut inside its base64 lines, with no line end: what follows runs on.
    const std::string cut = pem(now).substr(0, 100);
    const std::string certificate = ReadFileText(s_fixtures->Pem("intermediate"));
    const std::string key = ReadFileText(s_fixtures->Key("maker-table"));
    const std::string garbage = "not a CRL";
    const std::string stray("\x01\x02stray", 7);
    // As many stray bytes as the smallest CRL the library decodes (21, as
    // CrlFileTest builds it): at the end of a file, fewer cannot hide one.
    const std::string strayAsLongAsACrl = stray + stray + stray;
    const std::string derCertificate = s_fixtures->Der("intermediate");
    // A revoking CRL whose length's first octet is a line end (30 82 0a ..),
    // and a newer one of the same length that does not list the signer.
    const std::string revokingLf =
        s_fixtures->MakeIntermediateCrl("table-revoking-lf", 24, "maker-table", {.length = 4 + 0x0a11});
    const std::string nowLf =
        s_fixtures->MakeIntermediateCrl("table-now-lf", 1, "maker-revoked", {.length = 4 + 0x0a11});
    // The revoking CRL with its outer length indefinite (BER).
    const std::string revokingBer = std::string("\x30\x80", 2) +
        revoking.substr(2 + (revoking[1] & 0x80 ? revoking[1] & 0x7f : 0)) + std::string(2, '\0');
    // A SEQUENCE whose length ends inside what follows.
    const std::string framed("\x30\x82\x01\x00\x02\x01\x00", 7);
    const std::string comment = "# the CRLs of the intermediate\n";
    const std::string latin1 = "# Liste de r\xe9vocation\n";
    // Revoking CRLs whose own bytes hold an older CRL's PEM block, in an
    // extension of their own or of the signer's entry; and a certificate
    // whose subject is a BEGIN line.
    const std::string carriesBlock =
        s_fixtures->MakeIntermediateCrl("table-carries", 24, "maker-table", {.carried = pem(stale)});
    const std::string entryCarriesBlock =
        s_fixtures->MakeIntermediateCrl("table-entry-carries", 24, "maker-table", {.entryCarried = pem(stale)});
    const std::string beginCertificate =
        s_fixtures->MakeCertificateNamed("table-begin-named", "-----BEGIN X509 CRL-----");
    const std::string tabCertificate = tabCertificateMade.get();
    const std::string lfCertificate = lfCertificateMade.get();
    const std::string crCertificate = crCertificateMade.get();
    const std::string spaceCertificate = spaceCertificateMade.get();
    const std::string tabLfCertificate = tabLfCertificateMade.get();
    // A bundle of 1000 certificates in PEM.
    std::string thousandCertificates;
    for (int i = 0; i < 1000; ++i) {
        thousandCertificates += certificate;
    }
    auto block = [](int n, const std::string& label, const std::string& fault) {
        return "is read in part: PEM block " + std::to_string(n) + " ('" + label + "') " + fault;
    };
    auto der = [](std::size_t offset, std::size_t size) {
        return " at offset " + std::to_string(offset) + " (" + std::to_string(size) + " bytes)";
    };
    // The WARNINGs about `bytes` at `offset`, read as lines up to and with
    // each line end: each line that holds a byte below 0x20 but tab and CR is
    // named so, and each other line that is not text (bytes from 0x20 up that
    // the C library does not read as UTF-8: a CRL's signature may end in such
    // a line).
    auto lines = [&der](std::size_t offset, std::string_view bytes) {
        std::vector<std::string> named;
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t end = std::min(bytes.find('\n', at), bytes.size() - 1) + 1;
            const std::string_view line = bytes.substr(at, end - at);
            const std::string part = "is read in part: the line" + der(offset + at, line.size());
            if (std::any_of(line.begin(), line.end(), [](char c) {
                    return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r' && c != '\n';
                })) {
                named.push_back(part + " holds control bytes");
            } else if (!TestSupport::IsText(line)) {
                named.push_back(part + " is not text");
            }
            at = end;
        }
        return named;
    };
    auto certificateObject = [&der](std::size_t offset, std::size_t size) {
        return "is read in part: the certificate" + der(offset, size) + " is not a CRL";
    };
    auto notDecodedObject = [&der](std::size_t offset, std::size_t size) {
        return "is read in part: the DER object" + der(offset, size) +
            " is not a CRL, a certificate or a PKCS#7 that the library decodes";
    };
    const std::string notACrl = "is skipped: it is not a CRL in PEM or DER form";
    // Of many parts that are not used, the first ten are named.
    // manyCutBlocks(first, count): `count` BEGIN lines without an END, from
    // PEM block `first` on, and the WARNINGs about them.
    const std::string beginLine = "-----BEGIN X509 CRL-----\n";
    auto manyCutBlocks = [&](int first, int count) {
        std::pair<std::string, std::vector<std::string>> made;
        for (int n = first; n < first + count; ++n) {
            made.first += beginLine;
            if (n < first + 10) {
                made.second.push_back(block(n, "X509 CRL", "has no END line"));
            }
        }
        made.second.push_back("is read in part: " + std::to_string(count - 10) + " more parts are not used");
        return made;
    };
    const auto [manyCut, manyCutWarnings] = manyCutBlocks(2, 1000);
    // The revoking CRL, then 1001 of those parts: a cut block costs no more
    // than its bytes, and counts toward no bound.
    auto [cutPastAThousand, cutPastAThousandWarnings] = manyCutBlocks(1, 1001);
    cutPastAThousand = revoking + cutPastAThousand;
    // 1000 blocks that do not decode, then the revoking CRL: the first ten
    // named, the others counted.
    std::string brokenBlocks;
    std::vector<std::string> brokenBlocksWarnings;
    for (int i = 0; i < 1000; ++i) {
        brokenBlocks += brokenCrl;
        if (i < 10) {
            brokenBlocksWarnings.push_back(block(i + 1, "X509 CRL", "does not decode"));
        }
    }
    brokenBlocksWarnings.push_back("is read in part: 990 more parts are not used");
    brokenBlocks += pem(revoking);

    // An older CRL, then 999 copies of another issuer's, then the revoking
    // CRL; the revoking CRL in PEM, then 1000 copies of the older CRL: copies
    // are used once, and count toward no bound.
    std::string copiesOfAnother = stale;
    std::string copiesOfTheOlder = pem(revoking);
    for (int i = 0; i < 1000; ++i) {
        copiesOfAnother += i < 999 ? other : "";
        copiesOfTheOlder += stale;
    }
    copiesOfAnother += revoking;
    // An older CRL, then a SEQUENCE that holds the revoking CRL: no decode
    // takes it, so it is passed over, not accounted for.
    const std::string holdsRevoking = "\x30\x82" +
        std::string{static_cast<char>(revoking.size() >> 8), static_cast<char>(revoking.size() & 0xff)} + revoking;
    // A SEQUENCE whose length fits but whose element does not (a BOOLEAN of
    // five bytes in three), and which is no line: 30 03 holds 01 05 00.
    const std::string notNesting("\x30\x03\x01\x05\x00", 5);
    // A CRL of the issuer, newer than the others and not listing the signer,
    // of a hundred entries of a hundred extensions of 9 bytes each: about one
    // element for every three of its bytes.
    const std::string crowded =
        s_fixtures->MakeIntermediateCrl("table-crowded", 1, "maker-revoked", {.padding = 99, .entryExtensions = 100});

    // What counts for the signer: a CRL of its issuer not listing it, one
    // listing it, or none.
    enum class Verdict { Trusted, Revoked, NoCrl };
    struct Case {
        const char* name;
        std::string bytes;
        Verdict verdict;
        // Each after "The CRL '<file or URL>' ".
        std::vector<std::string> warnings;
        // The first part not accounted for, where a byte is not: required
        // revocation then fails unless the CRLs read already refuse.
        std::string notAccounted{};
        // An older CRL of the issuer, not revoking, in another file or at
        // another distribution point.
        std::string aside{};
    };
    // A part of the WARNING about it, as notAccounted.
    auto part = [](const std::string& warning) { return warning.substr(warning.find(": ") + 2); };
    const std::vector<Case> cases = {
        {"PEM: one CRL", pem(now), Verdict::Trusted, {}},
        {"PEM: the revoking CRL", pem(revoking), Verdict::Revoked, {}},
        {"PEM: another issuer's CRL, then the revoking one", pem(other) + pem(revoking), Verdict::Revoked, {}},
        {"PEM: an older revoking, a newer not", pem(revoking) + pem(now), Verdict::Trusted, {}},
        {"PEM: a newer not revoking, an older revoking", pem(now) + pem(revoking), Verdict::Trusted, {}},
        {"PEM: an older not revoking, a newer revoking", pem(stale) + pem(revoking), Verdict::Revoked, {}},
        {"PEM: a newer revoking, an older not", pem(revoking) + pem(stale), Verdict::Revoked, {}},
        {"PEM: a broken block after the revoking CRL", pem(revoking) + brokenCrl, Verdict::Revoked,
            {block(2, "X509 CRL", "does not decode")}},
        {"PEM: a cut block after the revoking CRL", pem(revoking) + cut, Verdict::Revoked,
            {block(2, "X509 CRL", "has no END line")}},
        {"PEM: a broken certificate after the revoking CRL", pem(revoking) + brokenCertificate, Verdict::Revoked,
            {block(2, "CERTIFICATE", "does not decode")}},
        {"PEM: a broken block before the revoking CRL", brokenCrl + pem(revoking), Verdict::Revoked,
            {block(1, "X509 CRL", "does not decode")}},
        {"PEM: a cut block before the revoking CRL", cut + pem(revoking), Verdict::Revoked,
            {block(1, "X509 CRL", "has no END line")}},
        {"PEM: a broken block between two CRLs", pem(other) + brokenCertificate + pem(revoking), Verdict::Revoked,
            {block(2, "CERTIFICATE", "does not decode")}},
        {"PEM: a broken block after a CRL not revoking", pem(now) + brokenCrl, Verdict::Trusted,
            {block(2, "X509 CRL", "does not decode")}, part(block(2, "X509 CRL", "does not decode"))},
        {"PEM: a certificate and a key before, between and after",
            certificate + pem(other) + key + pem(revoking) + certificate, Verdict::Revoked, {}},
        {"PEM: a certificate beside a CRL not revoking", pem(now) + certificate, Verdict::Trusted, {}},
        {"PEM: bytes after the revoking CRL in its block", PemBlock("X509 CRL", revoking + garbage), Verdict::Revoked,
            {block(1, "X509 CRL", "holds " + std::to_string(garbage.size()) + " bytes after its CRL")}},
        // The bytes after a block's CRL may be a CRL too, never read.
        {"PEM: an older CRL, then the revoking CRL, in one block", PemBlock("X509 CRL", stale + revoking),
            Verdict::Trusted,
            {block(1, "X509 CRL", "holds " + std::to_string(revoking.size()) + " bytes after its CRL")},
            part(block(1, "X509 CRL", "holds " + std::to_string(revoking.size()) + " bytes after its CRL"))},
        {"PEM: the revoking CRL, then 1000 cut blocks", pem(revoking) + manyCut, Verdict::Revoked, manyCutWarnings},
        {"PEM: a broken block alone", brokenCrl, Verdict::NoCrl, {notACrl},
            part(block(1, "X509 CRL", "does not decode"))},
        {"DER: one CRL", now, Verdict::Trusted, {}},
        {"DER: the revoking CRL", revoking, Verdict::Revoked, {}},
        {"DER: another issuer's CRL, then the revoking one", other + revoking, Verdict::Revoked, {}},
        {"DER: another issuer's CRL, then the revoking one in PEM", other + pem(revoking), Verdict::Revoked, {}},
        {"PEM, then DER: a CRL not revoking, a broken block, the newer revoking CRL", pem(stale) + brokenCrl + revoking,
            Verdict::Revoked, {block(2, "X509 CRL", "does not decode")}},
        {"DER: an older revoking, a newer not", revoking + now, Verdict::Trusted, {}},
        {"DER: a newer not revoking, an older revoking", now + revoking, Verdict::Trusted, {}},
        {"DER: an older not revoking, a newer revoking", stale + revoking, Verdict::Revoked, {}},
        {"DER: a newer revoking, an older not", revoking + stale, Verdict::Revoked, {}},
        // Text that ends the file is a line, and passed over.
        {"DER: bytes after the revoking CRL", revoking + garbage, Verdict::Revoked, {}},
        {"DER: a certificate after the revoking CRL", revoking + derCertificate, Verdict::Revoked,
            {certificateObject(revoking.size(), derCertificate.size())}},
        {"DER: a cut CRL after the revoking one", revoking + now.substr(0, 100), Verdict::Revoked,
            lines(revoking.size(), now.substr(0, 100))},
        {"DER: bytes after a CRL not revoking", now + garbage, Verdict::Trusted, {}},
        // Stray bytes that end the file, fewer than the smallest CRL, are
        // named but accounted for.
        {"DER: stray bytes after a CRL not revoking", now + stray, Verdict::Trusted, lines(now.size(), stray)},
        {"DER: as many stray bytes as the smallest CRL after a CRL not revoking", now + strayAsLongAsACrl,
            Verdict::Trusted, lines(now.size(), strayAsLongAsACrl), part(lines(now.size(), strayAsLongAsACrl).front())},
        // Nothing marks where a DER CRL begins in a line: the line runs to its
        // line end.
        {"DER: bytes between two CRLs", other + garbage + revoking, Verdict::NoCrl,
            lines(other.size(), garbage + revoking), part(lines(other.size(), garbage + revoking).front())},
        {"DER: bytes before the revoking CRL", garbage + revoking, Verdict::NoCrl, {notACrl},
            part(lines(0, garbage + revoking).front())},
        // White space and lines of text are nothing; a PEM block ends with
        // its END line, whatever follows it on that line.
        {"DER: the revoking CRL and a line end", revoking + "\n", Verdict::Revoked, {}},
        {"PEM, a blank line and a tab, then DER: older not revoking, newer revoking", pem(stale) + "\r\n\t" + revoking,
            Verdict::Revoked, {}},
        {"PEM, a line of text, then DER: older not revoking, newer revoking",
            pem(stale) + "Certificate Revocation List (CRL):\n" + revoking, Verdict::Revoked, {}},
        {"PEM: an END line glued to the next BEGIN, older not revoking, newer revoking",
            pem(stale).substr(0, pem(stale).size() - 1) + pem(revoking), Verdict::Revoked, {}},
        {"PEM: an older CRL, then a certificate glued to the revoking CRL",
            pem(stale) + certificate.substr(0, certificate.find_last_not_of('\n') + 1) + pem(revoking),
            Verdict::Revoked, {}},
        {"PEM then DER: an END line glued to the revoking CRL", pem(stale).substr(0, pem(stale).size() - 1) + revoking,
            Verdict::Revoked, {}},
        // A DER object that is not a CRL is passed over by its length.
        {"DER: a certificate, the revoking CRL, an older CRL in PEM", derCertificate + revoking + pem(stale),
            Verdict::Revoked, {certificateObject(0, derCertificate.size())}},
        // Nothing marks where a DER CRL would begin after stray bytes: they
        // are named with all up to the line end or the next BEGIN.
        {"stray bytes, the revoking CRL, an older CRL in PEM", stray + revoking + pem(stale), Verdict::Trusted,
            lines(0, stray + revoking), part(lines(0, stray + revoking).front())},
        {"a cut DER CRL, the revoking CRL, an older CRL in PEM", cutLong + revoking + pem(stale), Verdict::Trusted,
            lines(0, cutLong + revoking), part(lines(0, cutLong + revoking).front())},
        // A SEQUENCE that no decode takes is passed over by its length.
        {"DER: a SEQUENCE whose element does not fit, then the revoking CRL", notNesting + revoking, Verdict::Revoked,
            {notDecodedObject(0, notNesting.size())}},
        // A CRL that holds more elements than its bytes allow is not
        // decoded.
        {"DER: a newer CRL not listing the signer, of about one element for every three bytes", crowded, Verdict::NoCrl,
            {notACrl},
            "the DER object" + der(0, crowded.size()) +
                " holds more than one element for every 4 of its bytes, so it is not decoded"},
        // A SEQUENCE that holds a CRL is passed over whole, its CRL not read.
        {"an older CRL in PEM, then a SEQUENCE holding the revoking CRL", pem(stale) + holdsRevoking, Verdict::Trusted,
            {notDecodedObject(pem(stale).size(), holdsRevoking.size())},
            part(notDecodedObject(pem(stale).size(), holdsRevoking.size()))},
        // A delta CRL is never used: its base counts.
        {"DER: a revoking CRL and its newer delta", revoking + delta, Verdict::Revoked,
            {"is read in part: the CRL" + der(revoking.size(), delta.size()) + " is a delta CRL, which is not used"}},
        {"PEM: a revoking CRL and its newer delta", pem(revoking) + pem(delta), Verdict::Revoked,
            {block(2, "X509 CRL", "is a delta CRL, which is not used")}},
        {"PEM: a delta CRL alone", pem(delta), Verdict::NoCrl,
            {"is skipped: it holds only delta CRLs, which are not used"}},
        {"PEM: a delta CRL and stray bytes", pem(delta) + strayAsLongAsACrl, Verdict::NoCrl, {notACrl},
            part(lines(pem(delta).size(), strayAsLongAsACrl).front())},
        // A DER CRL is read wherever it stands, whatever its length octets
        // would read as.
        {"DER: a revoking CRL whose length holds a line end", revokingLf, Verdict::Revoked, {}},
        {"PEM, then DER: an older CRL, a revoking CRL whose length holds a line end", pem(stale) + revokingLf,
            Verdict::Revoked, {}},
        {"DER: an older CRL, a revoking CRL whose length holds a line end", stale + revokingLf, Verdict::Revoked, {}},
        {"DER: a newer CRL whose length holds a line end, an older revoking CRL", nowLf + revoking, Verdict::Trusted,
            {}},
        {"a comment line, then a revoking CRL whose length holds a line end", comment + revokingLf, Verdict::Revoked,
            {}},
        {"a comment line, a space and a tab, then a revoking CRL whose length holds a line end",
            comment + " \t" + revokingLf, Verdict::Revoked, {}},
        {"PEM, then BER: an older CRL, the revoking CRL with an indefinite length", pem(stale) + revokingBer,
            Verdict::Revoked, {}},
        // A DER object that no decode takes and that holds BEGIN text is
        // read as lines.
        {"a SEQUENCE whose length ends past the next BEGIN, then the revoking CRL in PEM", framed + pem(revoking),
            Verdict::Revoked, lines(0, framed)},
        // A line that is not text ends at its line end.
        {"PEM, a line in Latin-1, then DER: older not revoking, newer revoking", pem(stale) + latin1 + revoking,
            Verdict::Revoked, {"is read in part: the line" + der(pem(stale).size(), latin1.size()) + " is not text"}},
        // A CRL whose own bytes hold BEGIN text is read whole, and a
        // certificate named as a BEGIN line is passed over whole.
        {"PEM, then DER: an older CRL, a revoking CRL that holds the older one's PEM block", pem(stale) + carriesBlock,
            Verdict::Revoked, {}},
        {"PEM, then DER: an older CRL, a revoking CRL whose entry holds the older one's PEM block",
            pem(stale) + entryCarriesBlock, Verdict::Revoked, {}},
        {"PEM, then DER: an older CRL, a certificate named as a BEGIN line, the revoking CRL",
            pem(stale) + beginCertificate + revoking, Verdict::Revoked,
            {certificateObject(pem(stale).size(), beginCertificate.size())}},
        // A DER certificate is passed over whole, whatever its length octets
        // would read as.
        {"PEM, then DER: an older CRL, a certificate of length 30 82 09 11, the revoking CRL",
            pem(stale) + tabCertificate + revoking, Verdict::Revoked,
            {certificateObject(pem(stale).size(), tabCertificate.size())}},
        {"PEM, then DER: an older CRL, a certificate of length 30 82 0a 11, the revoking CRL",
            pem(stale) + lfCertificate + revoking, Verdict::Revoked,
            {certificateObject(pem(stale).size(), lfCertificate.size())}},
        {"PEM, then DER: an older CRL, a certificate of length 30 82 0d 11, the revoking CRL",
            pem(stale) + crCertificate + revoking, Verdict::Revoked,
            {certificateObject(pem(stale).size(), crCertificate.size())}},
        {"PEM, then DER: an older CRL, a certificate of length 30 82 20 11, the revoking CRL",
            pem(stale) + spaceCertificate + revoking, Verdict::Revoked,
            {certificateObject(pem(stale).size(), spaceCertificate.size())}},
        {"PEM, then DER: an older CRL, a certificate of length 30 82 09 0a, the revoking CRL",
            pem(stale) + tabLfCertificate + revoking, Verdict::Revoked,
            {certificateObject(pem(stale).size(), tabLfCertificate.size())}},
        // Blocks of other kinds are no fault, however many.
        {"PEM: 1000 certificates, then the revoking CRL", thousandCertificates + pem(revoking), Verdict::Revoked, {}},
        // The CRLs read count, whatever is not read after them. What is not
        // read could hide a newer CRL that revokes: where revocation is
        // required, the check fails unless the CRLs read already refuse.
        {"DER: an older CRL, 999 copies of another issuer's, then the revoking CRL", copiesOfAnother, Verdict::Revoked,
            {}},
        {"DER: the revoking CRL, then 1001 BEGIN lines without an END; an older CRL aside", cutPastAThousand,
            Verdict::Revoked, cutPastAThousandWarnings, part(cutPastAThousandWarnings.front()), stale},
        {"PEM: the revoking CRL, then 1000 copies of an older DER CRL; the older CRL aside", copiesOfTheOlder,
            Verdict::Revoked, {}, "", stale},
        // A file whose reading stops at a bound before any CRL is skipped
        // with the reason.
        {"PEM: 1000 blocks that do not decode, then the revoking CRL", brokenBlocks, Verdict::Revoked,
            brokenBlocksWarnings},
        {"half a DER CRL, then the revoking CRL in PEM", now.substr(0, now.size() / 2) + pem(revoking),
            Verdict::Revoked, lines(0, now.substr(0, now.size() / 2))},
    };
    for (const Case& c : cases) {
        for (const bool fetched : {false, true}) {
            for (const bool required : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (fetched ? ", fetched" : ", from the folder") +
                    (required ? ", required" : ", best-effort"));
                TestSupport::TempFolder folder;
                TrustSettings settings = *s_settings;
                std::string where = url;
                if (fetched) {
                    WriteFileText(served, c.bytes);
                    if (!c.aside.empty()) {
                        WriteFileText(servedAside, c.aside);
                    }
                } else {
                    settings.crlFolder = folder.Path();
                    fs::copy_file(s_server->FilesFolder() / "root.crl", folder.Path() / "root.crl");
                    WriteFileText(folder.Path() / "table.crl", c.bytes);
                    if (!c.aside.empty()) {
                        WriteFileText(folder.Path() / "aside.crl", c.aside);
                    }
                    where = (folder.Path() / "table.crl").string();
                }
                TestSupport::TestLog log;
                Trust trust(settings, {c.aside.empty() ? signer : signerWithAside, Cert("intermediate")},
                    {TrustPolicy::Revocation(required ? 11 : kRevocationCrl)});
                trust.SetNetworkFetchAllowed(fetched);
                const util::VoidOrError evaluated = trust.Evaluate();
                fs::remove(served);
                fs::remove(servedAside);

                const bool unchecked = required && c.verdict != Verdict::Revoked &&
                    (c.verdict == Verdict::NoCrl || !c.notAccounted.empty());
                const char* expected = c.verdict == Verdict::Revoked ? "certificate revoked"
                    : unchecked                                      ? "unable to get certificate CRL"
                                                                     : "";
                EXPECT_EQ(evaluated.has_error() ? evaluated.get_error() : "", expected);
                // Every record about a CRL, from its level on.
                std::vector<std::string> warnings;
                for (const std::string& line : log.Lines()) {
                    const std::size_t at = line.find(" | SECURITY | The CRL ");
                    if (at != std::string::npos) {
                        warnings.push_back(line.substr(line.rfind(" | ", at - 1) + 3));
                    }
                }
                std::vector<std::string> expectedWarnings;
                for (const std::string& warning : c.warnings) {
                    expectedWarnings.push_back("WARNING | SECURITY | The CRL '" + where + "' " + warning +
                        "; revocation is not checked against it");
                }
                if (required && c.verdict != Verdict::Revoked && !c.notAccounted.empty()) {
                    expectedWarnings.push_back("WARNING | SECURITY | The CRL '" + where +
                        "' is not read to its end, so revocation cannot be checked as required: " + c.notAccounted);
                }
                EXPECT_EQ(warnings, expectedWarnings);
            }
        }
    }
}

// A file of the CRL folder beside the issuers' CRLs that holds none of
// theirs, however many parts it has, takes nothing from them: a bundle of
// certificates (in PEM, or in a DER PKCS#7), an archive of another
// authority's CRLs, notes in Latin-1.
// Each is read to its end, and the chain the CRLs pass is trusted under
// required revocation as under best-effort.
TEST_F(CodeSigningTest, AnHonestFileBesideTheIssuersCrlsLeavesTheChainTrusted)
{
    const std::string certificate = ReadFileText(s_fixtures->Pem("intermediate"));
    const std::string foreignCrl = ReadFileText(s_server->FilesFolder() / "foreign-root.crl");
    std::string bundle;
    std::string archive;
    std::string notes;
    for (int i = 0; i < 1001; ++i) {
        bundle += certificate;
        archive += foreignCrl;
        notes += "# R\xe9vocation " + std::to_string(i) + "\n";
    }
    // 189 KB of lines of 60 bytes, every third with an accent in Latin-1:
    // 1050 such lines.
    std::string readme;
    for (int i = 0; readme.size() < 189'000; ++i) {
        std::string line = (i % 3 == 2 ? "Pr\xe9" : "Pre") + std::string("cis of the CRLs, line ") + std::to_string(i);
        readme += line + std::string(59 - line.size(), '.') + "\n";
    }
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"bundle.pem", bundle},
        // In DER, its certificates' names nine elements deep.
        {"bundle.p7b", s_fixtures->CertificateBundle({"intermediate", "maker"})},
        {"archive.crl", archive},
        {"NOTES", notes},
        {"README", readme},
    };
    for (const auto& c : cases) {
        for (const bool required : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (required ? ", required" : ", best-effort"));
            TestSupport::TempFolder folder;
            TrustSettings settings = *s_settings;
            settings.crlFolder = folder.Path();
            for (const char* crl : {"root.crl", "intermediate.crl"}) {
                fs::copy_file(s_server->FilesFolder() / crl, folder.Path() / crl);
            }
            WriteFileText(folder.Path() / c.name, c.bytes);
            TestSupport::TestLog log;
            Trust trust(settings, {Cert("maker"), Cert("intermediate")},
                {TrustPolicy::Revocation(required ? 11 : kRevocationCrl)});
            const util::VoidOrError evaluated = trust.Evaluate();
            EXPECT_EQ(evaluated.has_error() ? evaluated.get_error() : "", "") << log.Contents();
            EXPECT_EQ(log.Count("is not read to its end"), 0) << log.Contents();
        }
    }
}

TEST_F(CodeSigningTest, CertificateNames)
{
    EXPECT_THAT(Cert("two-cn").CommonNames(),
        ElementsAre(std::string("a.") + CodeSigningFixtures::kCustomerHost,
            std::string("b.") + CodeSigningFixtures::kCustomerHost));
    const std::string host = CodeSigningFixtures::kCustomerHost;
    EXPECT_EQ(Cert("customer").SubjectAltNames(),
        (std::vector<std::string>{host, "https://" + host + "/", "admin@example.com"}));
    EXPECT_FALSE(Cert("maker").SubjectAltNames());
    EXPECT_FALSE(Certificate::FromDer("not a certificate"));
}

TEST(TrustSettingsTest, LoadsTheResourceFilesAndNamesWhatIsMissing)
{
    TestSupport::TempFolder folder;
    EXPECT_THAT(
        TrustSettings::LoadFromResources(folder.Path()).get_error(), HasSubstr("CodeSigning/PlatformAnchors.pem"));

    fs::create_directories(folder.Path() / "CodeSigning" / "CRLs");
    TestSupport::RunProgram("openssl",
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=Anchor",
            "-days", "1", "-keyout", (folder.Path() / "key.pem").string(), "-out",
            (folder.Path() / "CodeSigning" / "PlatformAnchors.pem").string()});
    EXPECT_THAT(
        TrustSettings::LoadFromResources(folder.Path()).get_error(), HasSubstr("CodeSigning/MakerCertificateName"));

    WriteFileText(folder.Path() / "CodeSigning" / "MakerCertificateName", "Maker Name\n");
    auto settings = TrustSettings::LoadFromResources(folder.Path());
    ASSERT_TRUE(settings.has_value()) << settings.get_error();
    EXPECT_EQ(settings->makerCertificateName, "Maker Name");
    ASSERT_EQ(settings->platformAnchors.size(), 1u);
    EXPECT_EQ(settings->platformAnchors[0].FirstCommonName(), "Anchor");
    EXPECT_TRUE(settings->trustedAnchors.empty());
    EXPECT_EQ(settings->crlFolder, folder.Path() / "CodeSigning" / "CRLs");
}

}  // namespace
}  // namespace Platform::CodeSigning
