/*
 * Sends an application's log to a log-manager service over HTTPS and reports the outcome to the
 * endpoint that asked for it. A send archives the log, builds the upload description, posts it
 * when log management is enabled and then trims the archive folder. The HTTP request finishes
 * later: its completion moves to the main thread, drops the request from the pending list, reads
 * the log id out of the JSON answer and passes the result on as a reply. A send without a message
 * id or endpoint is uploaded in the same way but gets no reply.
 */
#include "CorvaneApp/CorvaneAppLog.h"

#include <memory>

#include "App/IAppConfig.h"
#include "Bus/MessageHandler.h"
#include "Bus/TopicDelegate.h"
#include "CorvaneApp/AppLogCrypto.h"
#include "CorvaneApp/CorvaneApp.h"
#include "MessageBus/TopicNames.h"
#include "Services/HTTPRequestService.h"
#include "Services/PendingHttpRequestsInterface.h"
#include "Utils/Application/ApplicationVersion.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/Environment.h"
#include "Utils/Base/Hash.h"
#include "Utils/Base/QelValue.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Base/ValueStencil.h"
#include "Utils/Common/Common.h"
#include "Utils/Common/TimeUtils.h"
#include "Utils/Log/QelLog.h"
#include "Utils/MatchPattern/url/GURL.h"
#include "Utils/Network/UrlHelpers.h"
#include "Utils/Threading/ThreadId.h"

namespace {

// The log-manager service used when the manifest names none.
constexpr wchar_t kDefaultLogManagerUrl[] = L"https://logs.corvane.com/";

// Joins one segment at a time so that a base with or without a trailing slash gives the same
// address: "/form" and "/form/" both become "/form/api/v1/logs".
std::wstring LogsAddress(const std::wstring& base)
{
    using Utils::Common::JoinPath;
    return JoinPath(JoinPath(JoinPath(base, L"api", false), L"v1", false), L"logs", false);
}

}  // namespace

// Works in a fixed order, since each step uses what the one before it filled in: the archive's
// path and bytes feed the upload description, and that feeds the upload. The upload itself is
// asynchronous, so this returns before the outcome is known.
void CorvaneAppLog::SendApplicationLog(
    const std::wstring& reason, const std::optional<EndpointId>& endpoint, const std::wstring& messageId)
{
    if (!m_appLoggerRegistered) {
        QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "SendApplicationLog"
                                 << "; App logger already unregistered";
        return;
    }
    Base::FilePath archivePath;
    Base::FilePath workingFolder;
    Base::FilePath archiveFolder;
    std::string archiveBytes;
    if (!ArchiveAndZipAppLog(archivePath, workingFolder, archiveFolder, archiveBytes)) {
        QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "Archiving and zipping an application Log failed.";
        return;
    }
    LogManagerUploadInfo info;
    if (!SetLogManagerUploadInfo(archivePath, workingFolder, archiveBytes, reason, info)) {
        QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "Creating log manager upload information failed";
        return;
    }
    // The setting gates the upload alone. The archive already exists by now and the cleanup below
    // runs either way, so local archives stay within their limit without a log manager too.
    if (m_app.GetAppConfig()->GetLogManagementEnabled()) {
        UploadToLogManager(info, endpoint, messageId);
    }
    CleanUpAppLogZippedFiles(archiveFolder);
}

void CorvaneAppLog::UploadToLogManager(
    const LogManagerUploadInfo& info, const std::optional<EndpointId>& endpoint, const std::wstring& messageId)
{
    const std::wstring configured = m_app.GetAppConfig()->GetLogManagementUrl();
    const std::wstring base = configured.empty() ? kDefaultLogManagerUrl : configured;
    QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "Uploading app log to " << base;
    // Checked before a request exists, so nothing is sent or registered for a refused address and
    // the failure reply goes out at once. Redirects to plain http are covered separately by the
    // request option further down.
    if (!GURL(base).SchemeIs("https")) {
        const std::wstring error = L"Refusing to upload app log to a non-https URL: " + base;
        QEL_LOG(ERROR, "VERBOSE") << LogPrefix() << error;
        AckCoreSendAppLog(false, L"", endpoint, messageId, error);
        return;
    }

    const std::string name = WideToUTF8(m_app.GetAppConfig()->GetName());
    // Both values are URL-encoded because they may hold reserved characters. An app without a name
    // is sent as "N/A", which arrives as "N%2FA".
    const std::wstring url = LogsAddress(base) + L"?desktopId=" +
        UTF8ToWide(Utils::Network::UrlEncode(WideToUTF8(Utils::Environment::GetMachineGuid()))) + L"&appName=" +
        UTF8ToWide(Utils::Network::UrlEncode(name.empty() ? "N/A" : name));

    // Checksum and size are taken from info.content, the same bytes that go into the file part, so
    // for an encrypted upload they describe the ciphertext and not the plain archive.
    Utils::Network::RequestBodyParams fields{
        {"appConfigUrl", WideToUTF8(m_app.GetAppConfigUrl())},
        {"qelSessionId", m_host.sessionId},
        {"appSessionId", m_appSessionId},
        {"startDate", m_logStartDate},
        {"endDate", Utils::Common::TimeUtils::FormatCurrentTime("%Y-%m-%dT%H:%M:%S", true) + "Z"},
        {"closeReason", info.closeReason.empty() ? "Close reason not provided" : info.closeReason},
        {"runtimeVersion", WideToUTF8(m_app.GetRuntimeVersion().ToString())},
        {"qelVersion", WideToUTF8(Utils::Application::GetApplicationVersion().ToString())},
        {"checksum", Sha256().HashToHex(info.content)},
        {"encrypted", info.encrypted ? "true" : "false"},
        {"size", std::to_string(info.content.size())},
    };
    if (!m_logUserName.empty()) {
        fields.emplace("userName", WideToUTF8(m_logUserName));
    }
    // The encrypted key and IV are raw bytes while form fields are text, hence the hex form, which
    // doubles their length: 256 bytes become 512 digits.
    if (info.encrypted) {
        fields.emplace("encryptedAesKey", AppLogCrypto::HexEncode(info.encryptedAesKey));
        fields.emplace("encryptedAesIv", AppLogCrypto::HexEncode(info.encryptedAesIv));
    }
    const Utils::Network::RequestBodyFileParams files{Utils::Network::RequestBodyFileParam(
        Utils::Network::ContentType::TextPlain, info.filePath.AsUTF8(), "logFile", info.content)};

    // Holding the app by shared pointer keeps it alive until the response arrives, which the raw
    // this depends on. The endpoint and message id are copied because the caller's references may
    // be gone by then.
    auto completion = [this, app = m_app.shared_from_this(), endpoint, messageId](
                          std::shared_ptr<HTTPRequestService> request) {
        OnAppLogManagerPostComplete(app, std::move(request), endpoint, messageId);
    };
    auto request =
        std::make_shared<HTTPRequestService>(url, nullptr, std::move(completion), Utils::Network::HttpMethod::POST, 1);
    request->SetRequestBodyParams(fields);
    request->SetRequestBodyFileParams(files);
    request->SetHeaders({});
    request->DisallowHttpsToHttpRedirects();
    // Registration has to come before Start: a request that completed first would be unregistered
    // before it was added, and would then stay in the pending list.
    if (m_host.pendingHttpRequests) {
        m_host.pendingHttpRequests->RegisterHttpRequest(request);
    }
    request->Start();
}

// Runs twice when the completion arrives on another thread: the first pass only queues a call to
// itself on the main thread, and the second does the work.
void CorvaneAppLog::OnAppLogManagerPostComplete(std::shared_ptr<const CorvaneApp> app,
    std::shared_ptr<HTTPRequestService> request, std::optional<EndpointId> endpoint, std::wstring messageId)
{
    if (Threading::GetCurrentThreadId() != Threading::GetMainThreadID()) {
        if (!m_host.messageHandler) {
            QEL_ASSERT(m_host.messageHandler);
            return;
        }
        // The queued function takes over the app and the request, so both live until the main
        // thread has run it.
        m_host.messageHandler->RunFunctionOnMainThread(std::make_unique<std::function<void()>>(
            [this, app = std::move(app), request = std::move(request), endpoint = std::move(endpoint),
                messageId = std::move(messageId)] { OnAppLogManagerPostComplete(app, request, endpoint, messageId); }));
        return;
    }
    if (!request) {
        return;
    }
    if (m_host.pendingHttpRequests) {
        m_host.pendingHttpRequests->UnregisterHttpRequest(request);
    }
    QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "Response from app log manager: " << request->GetResponse();
    std::wstring logId;
    std::wstring error;
    bool success = false;
    // An HTTP success is not enough, as the body must also hold a log id. The error text therefore
    // comes either from the transport or from the parser.
    if (request->IsSuccess()) {
        success = ParseAppLogManagerResponse(request->GetResponse(), logId, error);
    } else {
        error = L"HTTP request error: " + request->GetErrorDescription();
    }
    AckCoreSendAppLog(success, logId, endpoint, messageId, error);
}

// Accepts a body such as {"response": {"id": "abc"}} and yields "abc"; further members are
// ignored. On failure it sets the error and leaves logId untouched.
bool CorvaneAppLog::ParseAppLogManagerResponse(
    const std::wstring& response, std::wstring& logId, std::wstring& error) const
{
    const util::ValueOrError<Base::QelValue::Dict> parsed = Base::ParseJsonDict(response);
    if (parsed.has_error()) {
        QEL_LOG(ERROR, "CORVANE_APP") << LogPrefix()
                                      << "Unable to parse app log manager response: " << parsed.get_error();
        error = UTF8ToWide(parsed.get_error());
        return false;
    }
    using Options = Base::ValueDictStencil::Options;
    Base::ValueDictStencil stencil;
    stencil
        .RequireDict(
            L"response", Options().MustExist(), Base::ValueDictStencil().RequireString(L"id", Options().MustExist()))
        .For(parsed.get_value());
    const util::VoidOrError valid = stencil.Validate();
    if (valid.has_error()) {
        QEL_LOG(ERROR, "CORVANE_APP") << LogPrefix()
                                      << "Validation of app log manager response failed: " << valid.get_error();
        error = UTF8ToWide(valid.get_error());
        return false;
    }
    // Neither lookup is checked for null because the validation above requires both the dictionary
    // and the string.
    logId = *parsed.get_value().FindDict(L"response")->FindString(L"id");
    return true;
}

// A reply needs an address and a message id to match it to its question, so without either one
// this does nothing. The log line below is likewise written just for sends that get a reply.
void CorvaneAppLog::AckCoreSendAppLog(bool success, const std::wstring& logId,
    const std::optional<EndpointId>& endpoint, const std::wstring& messageId, const std::wstring& error) const
{
    if (messageId.empty() || !endpoint) {
        return;
    }
    if (!error.empty()) {
        QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "Log response error: " << error;
    }
    Base::QelValue::Dict reply;
    reply.Set(L"messageId", messageId);
    reply.Set(L"success", success);
    // The reply holds a payload or an error, not both, and success tells the receiver which one to
    // read.
    if (success) {
        reply.Set(L"payload", Base::QelValue::Dict().Set(L"logId", logId));
    } else {
        reply.Set(L"error", error);
    }
    TopicDelegate::SendJsonObject(MessageBus::Topics::kApplication, *endpoint, reply);
}
