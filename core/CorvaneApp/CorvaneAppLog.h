#pragma once

// The log of one application: its logger writing "app.log" in the install
// directory, the zip archives of ended logs, their encryption and their upload
// to the log manager. The application owns it and outlives it; it reads the
// application's configuration, install directory, command line and runtime
// version afresh on each use, as they change while the application loads.
//
// Guarantees:
// - The log lines go to "app.log" in the install directory only.
// - Logs are uploaded only to https addresses, never following a redirect to
//   http; a runtime that asked for an upload hears its outcome once, and
//   nothing is uploaded when the archive cannot be made or encrypted.
// - Local encryption leaves no plain archive on disk.
// - An upload keeps its application alive until its completion has run on
//   the logic thread.

#include <memory>
#include <optional>
#include <string>

#include "MessageBus/EndpointId.h"
#include "Utils/Base/FilePath.h"

class CorvaneApp;
class HTTPRequestService;
struct CorvaneAppHost;

class CorvaneAppLog {
public:
    // One prepared log upload: the plain archive's path (which names the
    // upload), what is sent and how it was encrypted.
    struct LogManagerUploadInfo {
        Base::FilePath filePath;
        std::string content;
        std::string closeReason;
        bool encrypted = false;
        std::string encryptedAesKey;
        std::string encryptedAesIv;
    };
    struct EncryptStringResult {
        std::string ciphertext;
        std::string encryptedAesKey;
        std::string encryptedAesIv;
        bool success = false;
    };

    // Both are borrowed and outlive this object.
    CorvaneAppLog(const CorvaneApp& app, const CorvaneAppHost& host);

    CorvaneAppLog(const CorvaneAppLog&) = delete;
    CorvaneAppLog& operator=(const CorvaneAppLog&) = delete;

    bool IsAppLoggerRegistered() const;
    // Starts a fresh "app.log" when the manifest enables application logs.
    void RegisterAppLogger();
    // Ends the log with the reason: archived and, with log management,
    // uploaded; only logs when there is none.
    void UnregisterAppLogger(const std::wstring& reason);
    void SetAppLoggerUserName(const std::wstring& userName);
    // Archives the log, uploads it when log management is enabled and trims
    // the archives; a runtime's endpoint and message id get the upload's
    // outcome.
    void SendApplicationLog(
        const std::wstring& reason, const std::optional<EndpointId>& endpoint, const std::wstring& messageId);
    // The hybrid encryption of one upload: AES-256-CBC under a fresh key and
    // IV, both encrypted with RSA-OAEP-SHA-1 under the Base64 DER public key.
    EncryptStringResult EncryptString(const std::string& plain, const std::string& publicKey) const;

private:
    std::string AppLoggerName() const;
    std::wstring LogPrefix() const;
    void CleanUpAppLogZippedFiles(const Base::FilePath& archiveFolder) const;
    bool ArchiveAndZipAppLog(Base::FilePath& archivePath, Base::FilePath& workingFolder, Base::FilePath& archiveFolder,
        std::string& archiveBytes);
    bool SetLogManagerUploadInfo(const Base::FilePath& archivePath, const Base::FilePath& workingFolder,
        const std::string& archiveBytes, const std::wstring& reason, LogManagerUploadInfo& info);
    void UploadToLogManager(
        const LogManagerUploadInfo& info, const std::optional<EndpointId>& endpoint, const std::wstring& messageId);
    // `app` is the owner, kept alive until the completion has run.
    void OnAppLogManagerPostComplete(std::shared_ptr<const CorvaneApp> app, std::shared_ptr<HTTPRequestService> request,
        std::optional<EndpointId> endpoint, std::wstring messageId);
    bool ParseAppLogManagerResponse(const std::wstring& response, std::wstring& logId, std::wstring& error) const;
    void AckCoreSendAppLog(bool success, const std::wstring& logId, const std::optional<EndpointId>& endpoint,
        const std::wstring& messageId, const std::wstring& error) const;

    const CorvaneApp& m_app;
    const CorvaneAppHost& m_host;
    bool m_appLoggerRegistered = false;
    std::string m_logStartStamp;
    std::string m_logStartDate;
    std::string m_appSessionId;
    std::wstring m_logUserName;
};
