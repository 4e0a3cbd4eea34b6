/*
 * Reports start errors to the user, decides whether an app may load, and keeps the list of pending
 * HTTP requests. ValidateConfigUrl passes a bad address to ReportError, which writes a console
 * line, composes the message and hands it to DisplayErrorMessageBox. With "--no-ui" no box is
 * shown, so ValidateConfigUrl writes to the log itself. The request list is shared state, and both
 * methods that change it take the same mutex.
 */
#include "CorvaneQEL.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "App/SupportInformation.h"
#include "CorvaneApp/CorvaneApp.h"
#include "CorvaneApp/SecureByDefault.h"
#include "Dialog/PlatformDialog.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/CommandLine/CommandLineInfo.h"
#include "Utils/Log/QelLog.h"

namespace {

constexpr wchar_t kStartApplicationErrorDetails[] = L"An error occurred when attempting to start the application.";
constexpr wchar_t kInvalidConfigUrl[] = L"App config is invalid, it must be a valid URL or URI.";

// Counts as having a UI while no command line is set, so an error that early is still shown.
bool ProcessHasNoUi()
{
    const CommandLineInfo* commandLine = CommandLineInfo::Get();
    return commandLine && commandLine->HasNoUi();
}

// One line on standard output, written past the stream buffers so that it
// shows at once, whatever was written to the stream before.
void WriteConsoleLine(const std::wstring& line)
{
    const std::string text = Log::WideToLogText(line) + "\n";
    // Text still in the stream buffer goes out first; otherwise it would appear after this line
    // although it was written earlier.
    std::fflush(stdout);
    // One write may take just part of the text, so the loop goes on from where it stopped. If a
    // write fails, the rest is dropped without a report.
    for (size_t written = 0; written < text.size();) {
        const ssize_t result = write(STDOUT_FILENO, text.data() + written, text.size() - written);
        if (result <= 0) {
            return;
        }
        written += static_cast<size_t>(result);
    }
}

// The text as given, on one line: cut when long, control characters escaped.
std::wstring OneLineText(const std::wstring& text)
{
    return UTF8ToWide(Log::OneLineText(text));
}

}  // namespace

void CorvaneQEL::ReportError(const std::wstring& headline, const std::shared_ptr<CorvaneApp>& app,
    const std::wstring& /*url*/, const std::wstring& details, const std::wstring& error,
    const std::wstring& /*supportAddress*/)
{
    // Comes before the message box step, so the details reach the console with "--no-ui" too.
    WriteConsoleLine(L"ERROR:" + details);

    std::wstring message = headline;
    // Without an app the details and the error follow the headline as separate paragraphs, and
    // empty ones are skipped. With an app neither is used in the message: its config address and
    // last error take their place.
    if (!app) {
        if (!details.empty())
            message += L"\n\n" + details;
        if (!error.empty())
            message += L"\n\n" + error;
    } else {
        // One line: the parts the manifest gives keep no line breaks of
        // their own.
        const std::wstring appConfigUrl = OneLineText(app->GetAppConfigUrl());
        if (!appConfigUrl.empty())
            message += L" " + appConfigUrl;
        const std::wstring lastError = OneLineText(app->GetLastError());
        if (!lastError.empty())
            message += L". Error: " + lastError;
        const std::wstring supportEmail = OneLineText(app->GetSupportEmail());
        // The default address steps in when the app names none, so the sentence has a contact in
        // either case.
        message += L". For help resolving this issue, please contact " +
            (supportEmail.empty() ? std::wstring(QEL::kDefaultSupportEmail) : supportEmail) +
            L" and attach all .log files located in: " + PathToWideString(m_loggingManager->GetLogsDir());
    }
    DisplayErrorMessageBox(headline, message);
}

void CorvaneQEL::DisplayErrorMessageBox(const std::wstring& /*title*/, const std::wstring& message)
{
    // Returns before the log line as well, so a caller that needs a trace with "--no-ui" has to
    // log for itself.
    if (ProcessHasNoUi())
        return;
    QEL_LOG(ERROR, "VERBOSE") << Log::OwnLines(message);
    Dialog::ShowErrorMessageBox(L"Error: " + message);
}

bool CorvaneQEL::ValidateConfigUrl(const std::wstring& configUrl, const std::wstring& supportAddress)
{
    if (QEL::AppConfigUrl(configUrl).IsValid())
        return true;
    if (!ProcessHasNoUi()) {
        ReportError(
            L"Failed loading", nullptr, configUrl, kStartApplicationErrorDetails, kInvalidConfigUrl, supportAddress);
    } else {
        QEL_LOG(ERROR, "VERBOSE") << "Failed loading " << configUrl << ": " << kInvalidConfigUrl;
    }
    return false;
}

bool CorvaneQEL::IsAppSecure(std::shared_ptr<CorvaneApp> app, std::shared_ptr<IAppConfig> appConfig)
{
    // With the setting off, each app counts as secure and no check is made.
    if (!m_masterConfig.GetSecureByDefault())
        return true;
    QEL::Security::SecureByDefault secureByDefault(m_masterConfig.GetDesktopOwnerSettings(),
        &m_desktopOwnerSettingsConfig, &m_resourceFactory, {}, [this] { return GetAnalyticsManager(); });
    return secureByDefault.IsSecure(std::move(app), std::move(appConfig));
}

void CorvaneQEL::RegisterHttpRequest(const std::shared_ptr<HTTPRequestService>& request)
{
    // The list shares ownership, so a registered request stays alive until it is unregistered.
    std::lock_guard lock(m_httpRequestsMutex);
    m_pendingHttpRequests.push_back(request);
}

void CorvaneQEL::UnregisterHttpRequest(const std::shared_ptr<HTTPRequestService>& request)
{
    std::lock_guard lock(m_httpRequestsMutex);
    const auto found = std::find(m_pendingHttpRequests.begin(), m_pendingHttpRequests.end(), request);
    // A request that is not in the list is ignored. One registered twice loses one entry per call.
    if (found != m_pendingHttpRequests.end())
        m_pendingHttpRequests.erase(found);
}

void CorvaneQEL::OnEndSessionReceived()
{
    qel_assert::OnAssert("Not implemented!", "false", __func__, __FILE__, __LINE__);
}
