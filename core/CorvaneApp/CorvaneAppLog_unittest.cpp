/*
 * Tests the application log from registration to upload, against a local HTTPS server that records
 * what it receives. The fixture sets up a message handler, a topic host and a list of pending
 * uploads, and builds applications from small manifests. A typical test writes a line, sends or
 * closes the log, then compares the archives on disk with the recorded upload or with the reply a
 * bus peer received. Uploads finish asynchronously, so the waiting helpers keep the run loop
 * turning, and teardown waits for the pending list to empty before it takes anything down.
 * Encrypted uploads are decrypted here with Crypto++ directly, independently of the code under
 * test.
 */
#include <cryptopp/aes.h>
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/modes.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>
#include <easylogging++.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "App/AppConfigUrl.h"
#include "AppObjectHost.h"
#include "Bus/MessageHandler.h"
#include "Bus/TopicHost.h"
#include "BusPeer.h"
#include "CorvaneApp/CorvaneApp.h"
#include "Delegation/DelegationMessageStorageFactory.h"
#include "FileText.h"
#include "MessageBus/EndpointIdRegistryImpl.h"
#include "RunLoopUntil.h"
#include "ScopedEnvironment.h"
#include "ScopedMainThread.h"
#include "Service/ServiceFactory.h"
#include "Services/HTTPRequestService.h"
#include "Services/PendingHttpRequestsInterface.h"
#include "SuiteReleaseServer.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "UnusedDispatcher.h"
#include "Utils/Base/Environment.h"
#include "Utils/Base/FileUtil.h"
#include "Utils/Base/Hash.h"
#include "Utils/Base/QelValue.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Compression/Compression.h"
#include "Utils/Network/UrlHelpers.h"
#include "platform/Folders/Folders.h"
#include "platform/Http/HttpTransport.h"

namespace {

using namespace std::chrono_literals;

// A key pair for one test: the public text goes into the manifest, and the private half stays here
// to decrypt what was uploaded.
struct RsaKey {
    CryptoPP::InvertibleRSAFunction privateKey;
    // Base64 of the public key's DER, as a manifest carries it.
    std::string publicKeyText;
};

RsaKey MakeRsaKey(unsigned bits)
{
    CryptoPP::AutoSeededRandomPool random;
    RsaKey key;
    key.privateKey.Initialize(random, bits);
    std::string der;
    CryptoPP::StringSink sink(der);
    CryptoPP::RSA::PublicKey(key.privateKey).DEREncode(sink);
    // The false turns off line breaks in the Base64 text, which could not stand unescaped inside
    // the manifest's JSON string.
    CryptoPP::StringSource(der, true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(key.publicKeyText), false));
    return key;
}

// The source owns the filters attached to it and deletes them, so the bare new leaks nothing. The
// true pumps the whole input through in the constructor, so bytes is complete when the statement
// ends.
std::string FromHex(const std::string& hex)
{
    std::string bytes;
    CryptoPP::StringSource(hex, true, new CryptoPP::HexDecoder(new CryptoPP::StringSink(bytes)));
    return bytes;
}

std::string FromBase64(const std::string& text)
{
    std::string bytes;
    CryptoPP::StringSource(text, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(bytes)));
    return bytes;
}

// RSA-OAEP-SHA-1 of the key and IV, then AES-256-CBC with PKCS #7.
std::string Decrypt(const RsaKey& key, const std::string& ciphertext, const std::string& encryptedAesKey,
    const std::string& encryptedAesIv)
{
    CryptoPP::AutoSeededRandomPool random;
    CryptoPP::RSAES_OAEP_SHA_Decryptor rsa(key.privateKey);
    // Decrypts one RSA block. It is used for the key and again for the IV, which are encrypted
    // separately.
    auto rsaDecrypt = [&](const std::string& text) {
        std::string plain;
        CryptoPP::StringSource(
            text, true, new CryptoPP::PK_DecryptorFilter(random, rsa, new CryptoPP::StringSink(plain)));
        return plain;
    };
    const std::string aesKey = rsaDecrypt(encryptedAesKey);
    const std::string aesIv = rsaDecrypt(encryptedAesIv);
    // AES-256 takes a 32-byte key, and CBC an IV of one 16-byte block. These are expectations and
    // not assertions because a fatal assertion cannot be used in a function that returns a value.
    EXPECT_EQ(aesKey.size(), 32u);
    EXPECT_EQ(aesIv.size(), 16u);
    CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption aes;
    aes.SetKeyWithIV(reinterpret_cast<const CryptoPP::byte*>(aesKey.data()), aesKey.size(),
        reinterpret_cast<const CryptoPP::byte*>(aesIv.data()));
    std::string plain;
    // The filter's default padding for CBC is PKCS #7, which it strips, so the result has the
    // length of the original and can be compared byte for byte.
    CryptoPP::StringSource(
        ciphertext, true, new CryptoPP::StreamTransformationFilter(aes, new CryptoPP::StringSink(plain)));
    return plain;
}

// One upload as the log-manager endpoint recorded it.
struct Upload {
    std::string path;
    std::string query;
    std::map<std::string, std::string> fields;
    std::string fileField;
    std::string fileName;
    std::string fileSha256;
    std::int64_t fileSize = 0;
    std::string content;
};

// Turns one JSON line from the server into an Upload. The file content is Base64 in the record,
// since JSON text cannot hold arbitrary bytes, and is decoded here so that tests compare raw
// bytes.
Upload ReadUpload(const std::string& line)
{
    const auto parsed = Base::ParseJsonDict(UTF8ToWide(line));
    EXPECT_TRUE(parsed.has_value()) << line;
    const Base::QelValue::Dict& record = parsed.get_value();
    Upload upload;
    upload.path = WideToUTF8(*record.FindString(L"path"));
    upload.query = WideToUTF8(*record.FindString(L"query"));
    for (const auto& [name, value] : *record.FindDict(L"fields")) {
        upload.fields[WideToUTF8(name)] = WideToUTF8(value.GetWString());
    }
    // The form is expected to carry exactly one file, so the first entry is the log.
    const Base::QelValue::List* files = record.FindList(L"files");
    EXPECT_EQ(files->size(), 1u) << line;
    const Base::QelValue::Dict& file = files->begin()->GetDict();
    upload.fileField = WideToUTF8(*file.FindString(L"field"));
    upload.fileName = WideToUTF8(*file.FindString(L"name"));
    upload.fileSha256 = WideToUTF8(*file.FindString(L"sha256"));
    upload.fileSize = file.Find(L"size")->GetInt();
    upload.content = FromBase64(WideToUTF8(*file.FindString(L"content")));
    return upload;
}

// The uploads still running, as the main object keeps them for its shutdown.
class PendingRequests : public PendingHttpRequestsInterface {
public:
    void RegisterHttpRequest(const std::shared_ptr<HTTPRequestService>& request) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.insert(request);
    }
    void UnregisterHttpRequest(const std::shared_ptr<HTTPRequestService>& request) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.erase(request);
    }
    // Teardown polls this to learn when the completions have run, as an upload is taken out of the
    // set by its completion.
    bool Empty()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests.empty();
    }

private:
    std::mutex m_mutex;
    // Shared ownership keeps a running request alive until it is unregistered. Erasing one that is
    // not in the set has no effect.
    std::set<std::shared_ptr<HTTPRequestService>> m_requests;
};

// Owns everything an application needs to log, archive, upload and reply. Tests add applications
// through MakeApp, so that teardown knows which loggers to remove.
class AppLogTest : public TestSupport::SuiteReleaseServer {
protected:
    void SetUp() override
    {
        // Makes the HTTP transport accept the test server's certificate; without it the https
        // uploads would fail in the TLS handshake.
        Platform::HttpTransport::SetCaFileForTesting(Server().CaFile());
        MessageHandler::InitParams params;
        params.identifier = L"CorvaneQEL_Messaging";
        params.messageDispatcher = std::make_unique<TestSupport::UnusedDispatcher>();
        params.endpointIdRegistry = std::make_unique<MessageBus::EndpointIdRegistryImpl>();
        ASSERT_TRUE(m_handler->Initialize(std::move(params)));
        m_host.host.messageHandler = m_handler.get();
        TopicHost topicHost;
        topicHost.messageHandler = m_handler.get();
        // The topic host is global and is what replies are sent through. The previous one is kept
        // so that teardown can put it back.
        m_previousTopicHost = TopicHost::SetForTesting(topicHost);
        m_host.host.sessionId = "session-1";
        m_host.host.pendingHttpRequests = &m_pending;
    }

    // The order matters: first the uploads finish, then queued work runs, and only then do the
    // loggers, the topic host and the handler go. A completion that ran later would use a handler
    // that has been destroyed.
    void TearDown() override
    {
        EXPECT_TRUE(TestSupport::RunLoopUntil([&] { return m_pending.Empty(); })) << "an upload never completed";
        Platform::RunLoop::Current()->RunUntilIdle();
        // Loggers live in a registry that outlasts the test, and their names derive from the app's
        // URL. The next test starts again at app-0.json, so a logger left behind would already
        // exist under its name.
        for (const auto& app : m_apps) {
            if (app->IsAppLoggerRegistered()) {
                el::Loggers::unregisterLogger(LoggerName(app));
            }
        }
        // Restored before the handler is destroyed, because the test's topic host holds a raw
        // pointer to that handler.
        TopicHost::SetForTesting(m_previousTopicHost);
        m_handler->Destroy();
        Platform::HttpTransport::SetCaFileForTesting({});
    }

    // An application with application logs on, and the manifest's
    // logManagement block when given.
    std::shared_ptr<CorvaneApp> MakeApp(const std::string& logManagement, const std::string& name = "Viewer",
        const std::vector<std::wstring>& switches = {})
    {
        // An empty name leaves the key out of the manifest altogether, which is how a test gets an
        // application without a name.
        const std::string nameKey = name.empty() ? "" : "\"name\": \"" + name + "\", ";
        const std::string manifest = R"({"runtime": {"version": "20.1.1.1"}, "startup_app": {)" + nameKey +
            R"("enableAppLogging": true)" + (logManagement.empty() ? "" : ", \"logManagement\": " + logManagement) +
            "}}";
        // The running number gives each app of a test its own URL (app-0.json, app-1.json), and
        // with it its own logger name.
        const std::wstring url = L"https://apps.example/app-" + std::to_wstring(m_apps.size()) + L".json";
        auto app = m_host.MakeFromText(url, UTF8ToWide(manifest), switches);
        m_apps.push_back(app);
        return app;
    }

    // The log-manager block that uploads to the endpoint's /name.
    static std::string Managed(const std::string& name, const std::string& extra = "")
    {
        // The extra text is placed inside the object right after the URL, so it must start with a
        // comma, as in ', "encryptionKey": "..."'.
        return R"({"enabled": true, "url": ")" + Server().HttpsUrl("/" + name) + "\"" + extra + "}";
    }

    // Has to build the same name as the code under test, since the tests reach the logger through
    // it.
    static std::string LoggerName(const std::shared_ptr<CorvaneApp>& app)
    {
        return "app_" + QEL::HashAppConfigUrl(app->GetAppConfigUrl());
    }

    // Registers the logger on first use, and again after an unregistration, so a test can write
    // without caring about the state.
    static void Write(const std::shared_ptr<CorvaneApp>& app, const std::string& line)
    {
        if (!app->IsAppLoggerRegistered()) {
            app->RegisterAppLogger();
        }
        el::Loggers::getLogger(LoggerName(app))->info(line);
    }

    static std::filesystem::path ArchiveFolder(const std::shared_ptr<CorvaneApp>& app)
    {
        return std::filesystem::path(app->GetAppInstallDirectory().value()) / "archive";
    }

    // Lists every entry of the folder, not just zip files, so a test that puts another file there
    // must count it. The result is sorted because directory iteration has no defined order; a
    // missing folder gives an empty list.
    static std::vector<std::filesystem::path> Archives(const std::shared_ptr<CorvaneApp>& app)
    {
        std::vector<std::filesystem::path> archives;
        if (std::filesystem::exists(ArchiveFolder(app))) {
            for (const auto& entry : std::filesystem::directory_iterator(ArchiveFolder(app))) {
                archives.push_back(entry.path());
            }
        }
        std::sort(archives.begin(), archives.end());
        return archives;
    }

    // The text of "app.log" inside the archive.
    std::string ArchivedLog(const std::filesystem::path& archive)
    {
        // The counter gives each extraction a fresh folder, so an app.log from an earlier archive
        // cannot be read by mistake.
        const std::filesystem::path target = m_folder.Path() / ("unzipped-" + std::to_string(m_unzipped++));
        EXPECT_TRUE(Utils::Compression::ExtractZip(
            Base::FilePath(archive.string()), Base::FilePath(target.string()), Utils::Compression::PackageRules()));
        return TestSupport::ReadFileText(target / "app.log");
    }

    // Returns whatever has arrived when the count is reached or ten seconds have passed. It does
    // not fail on a timeout, so callers check the size themselves.
    static std::vector<Upload> WaitForUploads(const std::string& name, std::size_t count)
    {
        std::vector<std::string> lines;
        TestSupport::RunLoopUntil(
            [&] {
                lines = Server().LogUploads(name);
                return lines.size() >= count;
            },
            10s);
        std::vector<Upload> uploads;
        for (const std::string& line : lines) {
            uploads.push_back(ReadUpload(line));
        }
        return uploads;
    }

    // The reply the peer received (without the sender's address), after
    // running the logic thread.
    static std::optional<std::string> Reply(TestSupport::BusPeer& peer, std::chrono::milliseconds timeout = 10s)
    {
        std::optional<std::string> message;
        TestSupport::RunLoopUntil(
            [&] {
                if (!message) {
                    // Waits just a millisecond at a time, because the reply is sent from this same
                    // run loop and a long wait here would hold it up. Once a message is there, no
                    // further one is taken.
                    message = peer.NextMessage(1ms);
                }
                return message.has_value();
            },
            timeout);
        if (message) {
            // The JSON starts right after the ":S:" marker, whose length is the 3.
            message = message->substr(message->find(":S:") + 3);
        }
        return message;
    }

    // Declared first because the environment override below takes its path from here. Members are
    // destroyed in reverse order, so the folder also outlives all that writes into it.
    TestSupport::TempFolder m_folder;
    TestSupport::ScopedEnvironment m_fixedTemporary{
        {{Platform::Folders::kFixedTemporaryTestVariable, m_folder.Path().c_str()}}};
    TestSupport::TestLog m_log;
    TestSupport::ScopedMainThread m_mainThread;
    ScopedTestingFactory m_storage{DelegationMessageStorageFactory::GetInstance(), {}};
    TestSupport::AppObjectHost m_host;
    std::unique_ptr<MessageHandler> m_handler = MessageHandler::Create();
    std::optional<TopicHost> m_previousTopicHost;
    PendingRequests m_pending;
    // Declared after the host and the handler, so that this list lets go of its applications
    // before those two are destroyed.
    std::vector<std::shared_ptr<CorvaneApp>> m_apps;
    int m_unzipped = 0;
};

// Follows one logger through its life: registering twice, closing, closing again and starting
// anew, and then an application whose manifest turns logging off.
TEST_F(AppLogTest, RegisterWriteAndUnregister)
{
    const auto app = MakeApp("");
    const std::filesystem::path logFile = std::filesystem::path(app->GetAppInstallDirectory().value()) / "app.log";
    // The leftover text must be gone after the first write, which shows that a registration starts
    // an empty file and does not append.
    TestSupport::WriteFileText(logFile, "left from an earlier run\n");

    Write(app, "first line");
    // Registering again while registered must change nothing: the initializing line is counted
    // once and the first line is still in the file.
    app->RegisterAppLogger();
    Write(app, "second line");
    EXPECT_EQ(m_log.Count("Initializing app logger for " + WideToUTF8(app->GetAppConfigUrl())), 1);
    EXPECT_EQ(TestSupport::ReadFileText(logFile), "first line\nsecond line\n");

    app->UnregisterAppLogger(L"App closed by user");
    EXPECT_FALSE(app->IsAppLoggerRegistered());
    EXPECT_FALSE(el::Loggers::hasLogger(LoggerName(app)));
    const auto archives = Archives(app);
    ASSERT_EQ(archives.size(), 1u);
    // The archive is named after two timestamps, each a bracketed date and time, joined by an
    // underscore. They vary from run to run, so only the shape is checked.
    EXPECT_TRUE(std::regex_match(archives[0].filename().string(),
        std::regex(R"(\[\d{4}-\d\d-\d\d\]-\[\d\d-\d\d-\d\d\]_\[\d{4}-\d\d-\d\d\]-\[\d\d-\d\d-\d\d\]\.zip)")))
        << archives[0];
    EXPECT_EQ(ArchivedLog(archives[0]), "first line\nsecond line\n");

    app->UnregisterAppLogger(L"App closed by user");
    EXPECT_EQ(m_log.Count("UnregisterAppLogger; App logger already unregistered"), 1);

    Write(app, "a new registration");
    EXPECT_EQ(TestSupport::ReadFileText(logFile), "a new registration\n") << "the archived log is replaced";

    // Built through the host directly because MakeApp always turns logging on. Registering here
    // must leave neither a logger nor a file.
    const auto disabled = m_host.MakeFromText(L"https://apps.example/quiet.json",
        LR"({"runtime": {"version": "20.1.1.1"}, "startup_app": {"enableAppLogging": false}})");
    disabled->RegisterAppLogger();
    EXPECT_FALSE(disabled->IsAppLoggerRegistered());
    EXPECT_EQ(m_log.Count("App logs received from runtime, but app logs were never enabled in the manifest"), 1);
    EXPECT_FALSE(
        std::filesystem::exists(std::filesystem::path(disabled->GetAppInstallDirectory().value()) / "app.log"));
}

// The switch wins over the configuration, and a configured 0 counts as not set. Megabytes are
// multiplied by 1048576, so 5 gives 5242880 and 3 gives 3145728.
TEST_F(AppLogTest, TheMaximumFileSizeComesFromTheSwitchThenTheConfiguration)
{
    const struct {
        std::vector<std::wstring> switches;
        unsigned long configured;
        std::string line;
        std::size_t maximum;
    } cases[] = {
        {{L"--max-app-log-file-size-mb=5"}, 3, "maxAppLogFileSizeBytes set to: 5242880; from command line", 5242880},
        {{}, 3, "maxAppLogFileSizeBytes set to: 3145728; from global configuration", 3145728},
        {{}, 0, "maxAppLogFileSizeBytes not specified, using default", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        m_host.masterConfig.SetMaxAppLogFileSizeMB(c.configured);
        const auto app = MakeApp("", "Viewer", c.switches);
        app->RegisterAppLogger();
        EXPECT_EQ(m_log.Count(c.line), 1);
        EXPECT_EQ(
            el::Loggers::getLogger(LoggerName(app))->typedConfigurations()->maxLogFileSize(el::Level::Info), c.maximum);
    }
}

// The two sources treat zero differently: a 0 from the switch keeps no archive at all, whereas a
// configured 0 falls back to the default of 10.
TEST_F(AppLogTest, ArchivesBeyondTheMaximumCountAreDeletedAfterEachSend)
{
    const struct {
        std::vector<std::wstring> switches;
        int configured;
        std::string line;
        std::size_t kept;
    } cases[] = {
        {{L"--max-app-log-files=0"}, 4, "maxAppLogFiles set to: 0; from command line", 0},
        {{}, 4, "maxAppLogFiles set to: 4; from global configuration", 4},
        {{}, 0, "Using default maxAppLogFiles: 10", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        m_host.masterConfig.SetMaxAppLogFiles(c.configured);
        const auto app = MakeApp("", "Viewer", c.switches);
        std::filesystem::create_directories(ArchiveFolder(app));
        const auto old = std::filesystem::file_time_type::clock::now() - 1h;
        for (int i = 0; i < 12; ++i) {
            const std::filesystem::path archive = ArchiveFolder(app) / ("old-" + std::to_string(i) + ".zip");
            TestSupport::WriteFileText(archive, "x");
            // Each archive is a minute older than the one before, from old-0, an hour old, to
            // old-11. The archive made by the send is newer than all of them.
            std::filesystem::last_write_time(archive, old - std::chrono::minutes(i));
        }
        TestSupport::WriteFileText(ArchiveFolder(app) / "notes.txt", "kept");
        Write(app, "line");
        // Archiving and cleanup both finish before this returns, so the folder can be checked
        // right away without running the loop.
        app->SendApplicationLog(L"", std::nullopt, L"");
        EXPECT_EQ(m_log.Count(c.line), 1);
        const auto archives = Archives(app);
        // The extra one is notes.txt. With a maximum of 4, the new archive and old-0 to old-2
        // remain, which makes five entries with the note.
        EXPECT_EQ(archives.size(), c.kept + 1) << "the new archive counts, other files stay";
        EXPECT_TRUE(std::filesystem::exists(ArchiveFolder(app) / "notes.txt"));
        // Skipped for a maximum of 0, where even the newest archive is deleted.
        if (c.kept > 1) {
            EXPECT_TRUE(std::filesystem::exists(ArchiveFolder(app) / "old-0.zip")) << "the newest stay";
            EXPECT_FALSE(std::filesystem::exists(ArchiveFolder(app) / "old-11.zip"));
        }
    }
}

// Checks the upload from both sides: the form must describe the ciphertext, and decrypting it must
// give back the archive that stayed on disk in plain form.
TEST_F(AppLogTest, AnEncryptedUploadDecryptsToThePlainArchive)
{
    const RsaKey key = MakeRsaKey(2048);
    const auto app = MakeApp(Managed("encrypted", R"(, "encryptionKey": ")" + key.publicKeyText + "\""));
    Write(app, "secret line");
    app->SendApplicationLog(L"", std::nullopt, L"");
    const auto uploads = WaitForUploads("encrypted", 1);
    ASSERT_EQ(uploads.size(), 1u);
    const Upload& upload = uploads[0];
    const auto archives = Archives(app);
    ASSERT_EQ(archives.size(), 1u);
    const std::string plain = TestSupport::ReadFileText(archives[0]);

    EXPECT_EQ(upload.fields.at("encrypted"), "true");
    // A 2048-bit key produces blocks of 256 bytes, which are 512 hex digits.
    EXPECT_EQ(upload.fields.at("encryptedAesKey").size(), 512u);
    EXPECT_EQ(upload.fields.at("encryptedAesKey").find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // PKCS #7 adds at least one byte, so a length that is already a multiple of 16 grows by a
    // whole block: 96 bytes become 112, and so do 100.
    EXPECT_EQ(upload.content.size(), (plain.size() / 16 + 1) * 16);
    EXPECT_EQ(upload.fields.at("checksum"), Sha256().HashToHex(upload.content));
    EXPECT_EQ(upload.fields.at("size"), std::to_string(upload.content.size()));
    EXPECT_EQ(upload.fileName, archives[0].filename().string()) << "the upload is named after the plain archive";
    EXPECT_EQ(Decrypt(key, upload.content, FromHex(upload.fields.at("encryptedAesKey")),
                  FromHex(upload.fields.at("encryptedAesIv"))),
        plain);
}

// A key that cannot be used must stop the upload, not let the log go out unencrypted.
TEST_F(AppLogTest, AKeyThatCannotEncryptUploadsNothing)
{
    // A valid key that is too short. OAEP with SHA-1 takes 42 bytes of the 64-byte modulus, which
    // leaves 22, too few for the 32-byte AES key.
    const std::string small = MakeRsaKey(512).publicKeyText;
    for (const std::string& key : {std::string("bm90IGEga2V5"), small}) {
        SCOPED_TRACE(key);
        const auto app = MakeApp(Managed("refused", R"(, "encryptionKey": ")" + key + "\""));
        Write(app, "line");
        app->SendApplicationLog(L"", std::nullopt, L"");
    }
    EXPECT_EQ(m_log.Count("Encrypt string error"), 2);
    EXPECT_EQ(m_log.Count("Couldn't encrypt the string."), 2);
    EXPECT_EQ(m_log.Count("Creating log manager upload information failed"), 2);
    // Gives an upload that was started after all the chance to run before the server's record is
    // checked.
    Platform::RunLoop::Current()->RunUntilIdle();
    EXPECT_TRUE(Server().LogUploads("refused").empty());
}

// With local encryption on, the folder must hold the encrypted archive in place of the plain one,
// and the temporary folder used to build it must be gone.
TEST_F(AppLogTest, LocalEncryptionKeepsOnlyTheEncryptedArchive)
{
    const RsaKey key = MakeRsaKey(2048);
    const auto app = MakeApp(
        Managed("local", R"(, "encryptionKey": ")" + key.publicKeyText + R"(", "enableLocalAppLogEncryption": true)"));
    Write(app, "secret line");
    app->SendApplicationLog(L"", std::nullopt, L"");
    const auto uploads = WaitForUploads("local", 1);
    ASSERT_EQ(uploads.size(), 1u);

    const auto archives = Archives(app);
    ASSERT_EQ(archives.size(), 1u);
    EXPECT_TRUE(archives[0].filename().string().ends_with("]_encrypted.zip")) << archives[0];
    EXPECT_FALSE(std::filesystem::exists(
        std::filesystem::path(app->GetAppInstallDirectory().value()) / "local_encryption_temp"));

    const std::filesystem::path unzipped = m_folder.Path() / "local";
    ASSERT_TRUE(Utils::Compression::ExtractZip(
        Base::FilePath(archives[0].string()), Base::FilePath(unzipped.string()), Utils::Compression::PackageRules()));
    const std::string ciphertext = TestSupport::ReadFileText(unzipped / "ciphertext.aes");
    // The log is encrypted once and used twice: the file on disk and the upload are the same
    // bytes, so one key and IV open both.
    EXPECT_EQ(ciphertext, uploads[0].content);
    // The key and IV files hold raw RSA blocks, so they go to Decrypt as they are, unlike the form
    // fields, which need FromHex first.
    const std::string plain = Decrypt(key, ciphertext, TestSupport::ReadFileText(unzipped / "aes_key.rsa"),
        TestSupport::ReadFileText(unzipped / "aes_iv.rsa"));
    // What comes out of the decryption is the plain zip itself, so it is written to a file and
    // unzipped in turn to reach the log line.
    EXPECT_EQ(ArchivedLog([&] {
        const std::filesystem::path copy = m_folder.Path() / "decrypted.zip";
        TestSupport::WriteFileText(copy, plain);
        return copy;
    }()),
        "secret line\n");
}

TEST_F(AppLogTest, TheUploadCarriesTheFormAndTheFile)
{
    // The same endpoint with and without a trailing slash; both must lead to the same upload path.
    // The empty name brings out the "N/A" fallback.
    for (const std::string& base : {Server().HttpsUrl("/form"), Server().HttpsUrl("/form/")}) {
        SCOPED_TRACE(base);
        const auto app = MakeApp(R"({"enabled": true, "url": ")" + base + "\"}", "");
        Write(app, "line");
        // Set before the close, because closing sends the log and the user name is read while the
        // form is built.
        app->SetAppLoggerUserName(L"jane");
        app->UnregisterAppLogger(L"App closed by user");
    }
    const auto uploads = WaitForUploads("form", 2);
    ASSERT_EQ(uploads.size(), 2u);
    const std::string desktopId = Utils::Network::UrlEncode(WideToUTF8(Utils::Environment::GetMachineGuid()));
    for (const Upload& upload : uploads) {
        // The two uploads may arrive in either order.
        const std::size_t i = upload.fields.at("appConfigUrl") == WideToUTF8(m_apps[0]->GetAppConfigUrl()) ? 0 : 1;
        SCOPED_TRACE(i);
        EXPECT_EQ(upload.path.substr(0, upload.path.find('?')), "/form/api/v1/logs");
        // The order of query parameters carries no meaning, so either one is accepted.
        EXPECT_TRUE(upload.query == "desktopId=" + desktopId + "&appName=N%2FA" ||
            upload.query == "appName=N%2FA&desktopId=" + desktopId)
            << upload.query;
        const auto archives = Archives(m_apps[i]);
        ASSERT_EQ(archives.size(), 1u);
        const std::string archive = TestSupport::ReadFileText(archives[0]);
        // A copy, so that fields whose value changes between runs can be checked by shape and then
        // erased before the exact comparison.
        std::map<std::string, std::string> fields = upload.fields;
        EXPECT_TRUE(std::regex_match(fields["startDate"], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
        EXPECT_TRUE(std::regex_match(fields["endDate"], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
        EXPECT_EQ(fields["appSessionId"].size(), 36u);
        EXPECT_TRUE(fields.contains("qelVersion"));
        for (const char* varying : {"startDate", "endDate", "appSessionId", "qelVersion"}) {
            fields.erase(varying);
        }
        // Compares the whole map, so an unexpected field fails as well; a plain upload, for
        // instance, must carry no encryptedAesKey.
        EXPECT_EQ(fields,
            (std::map<std::string, std::string>{
                {"appConfigUrl", WideToUTF8(m_apps[i]->GetAppConfigUrl())},
                {"qelSessionId", "session-1"},
                {"closeReason", "App closed by user"},
                {"runtimeVersion", WideToUTF8(m_apps[i]->GetRuntimeVersion().ToString())},
                {"userName", "jane"},
                {"checksum", Sha256().HashToHex(archive)},
                {"encrypted", "false"},
                {"size", std::to_string(archive.size())},
            }));
        EXPECT_EQ(upload.fileField, "logFile");
        EXPECT_EQ(upload.fileName, archives[0].filename().string());
        EXPECT_EQ(upload.content, archive);
        EXPECT_EQ(upload.fileSha256, Sha256().HashToHex(archive));
    }
}

// Sends with an endpoint and message id must be answered whatever the server said. The first
// answer is valid; the others are not JSON, lack the id, or lack the response object.
TEST_F(AppLogTest, ARuntimeThatAskedHearsTheOutcome)
{
    TestSupport::BusPeer peer((m_folder.Path() / "runtime.sock").string());
    ASSERT_TRUE(peer.IsReady());
    const EndpointId endpoint(peer.Path());
    const struct {
        std::string answer;
        std::string reply;
    } cases[] = {
        {R"({"response": {"id": "abc"}, "other": 1})",
            R"({"messageId":"m-0","payload":{"logId":"abc"},"success":true})"},
        {"not json", R"({"error":"JSON parse error: )"},
        {R"({"response": {}})", R"({"error":"Required field 'response.id')"},
        {R"({"id": "abc"})", R"({"error":"Required field 'response')"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].answer);
        // A name per case keeps the prepared answers and the recorded uploads apart.
        const std::string name = "ask-" + std::to_string(i);
        Server().SetLogAnswer(name, cases[i].answer);
        const auto app = MakeApp(Managed(name));
        Write(app, "line");
        app->SendApplicationLog(
            L"App not closed. Uploaded via Core sendAppLog API.", endpoint, L"m-" + std::to_wstring(i));
        const std::optional<std::string> reply = Reply(peer);
        ASSERT_TRUE(reply);
        // The rfind from position 0 is a prefix test. Keys come out in alphabetical order, so a
        // failed reply begins with its error, and the expected text can stop before the parser's
        // exact wording.
        EXPECT_EQ(reply->rfind(cases[i].reply, 0), 0u) << *reply;
        // The rest of a failed reply, after the error text: the id of the question and success set
        // to false.
        if (i > 0) {
            EXPECT_NE(
                reply->find(R"("messageId":"m-)" + std::to_string(i) + R"(","success":false})"), std::string::npos)
                << *reply;
        }
        EXPECT_EQ(WaitForUploads(name, 1).at(0).fields.at("closeReason"),
            "App not closed. Uploaded via Core sendAppLog API.");
    }

    const auto closed = MakeApp(Managed("closed"));
    Write(closed, "line");
    closed->UnregisterAppLogger(L"App closed by user");
    // Waiting for the upload first shows that the log did go out, so the silence checked next is
    // not due to a send that never happened.
    EXPECT_EQ(WaitForUploads("closed", 1).size(), 1u);
    EXPECT_FALSE(Reply(peer, 500ms)) << "a close sends no reply";
}

// Covers both ways to end up on plain http: a base address that is refused before a request is
// made, and an https address that redirects and is stopped by the transport.
TEST_F(AppLogTest, LogsGoOnlyToHttps)
{
    TestSupport::BusPeer peer((m_folder.Path() / "runtime.sock").string());
    ASSERT_TRUE(peer.IsReady());
    const std::string plain = Server().HttpUrl("/plain");
    const struct {
        std::string base;
        std::string name;
        std::string error;
    } cases[] = {
        {plain, "plain", "Refusing to upload app log to a non-https URL: " + plain},
        {Server().HttpsUrl("/to-http/redirected"), "redirected",
            "HTTP request error: cancelled: redirect from https to http refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        const auto app = MakeApp(R"({"enabled": true, "url": ")" + c.base + "\"}");
        Write(app, "line");
        app->SendApplicationLog(L"", EndpointId(peer.Path()), L"m-1");
        const std::optional<std::string> reply = Reply(peer);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->rfind(R"({"error":")" + c.error, 0), 0u) << *reply;
        EXPECT_NE(reply->find(R"("messageId":"m-1","success":false})"), std::string::npos) << *reply;
        // The reply reports a failure, and this confirms that the log did not reach the plain
        // address either.
        EXPECT_TRUE(Server().LogUploads(c.name).empty());
    }
    // The text appears once where the upload is refused and once more where the reply is prepared.
    // The redirect case has a different error and adds nothing to the count.
    EXPECT_EQ(m_log.Count("Refusing to upload app log to a non-https URL: " + plain), 2)
        << "the ERROR line and the reply's";
}

}  // namespace
