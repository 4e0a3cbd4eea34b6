/*
 * Answers requests that arrive on the system topic. ProcessAction picks a branch by the action
 * name, and the branches that report something build a dictionary and pass it to SendReply. The
 * facts come from TopicHost::Current(), the process command line, the runtime manager and the
 * installed app folders. They are read anew for each request, so the class holds no state of its
 * own between two requests.
 */
#include "MessageBus/Topics/SystemTopicDelegate.h"

#include <memory>
#include <optional>
#include <vector>

#include "App/AppConfigUrl.h"
#include "App/InstalledAppDirectories.h"
#include "Bus/TopicHost.h"
#include "CorvaneApp/CorvaneApp.h"
#include "Interfaces/ApplicationsController.h"
#include "Models/IQELCache.h"
#include "Runtime/RuntimeManagerGetter.h"
#include "Utils/Application/ApplicationVersion.h"
#include "Utils/Base/CommandLine.h"
#include "Utils/Base/CpuTypes.h"
#include "Utils/Base/FileUtil.h"
#include "Utils/Base/Formatting.h"
#include "Utils/Base/OsArchitecture.h"
#include "Utils/Base/PlatformError.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Log/QelLog.h"

namespace {

// The actions, in the order they are compared.
constexpr const wchar_t* kGetQelInfo = L"get-qel-info";
constexpr const wchar_t* kGetInstalledRuntimes = L"get-installed-runtimes";
constexpr const wchar_t* kSendCoreAnalyticsEvent = L"send-core-analytics-event";
constexpr const wchar_t* kRunHealthCheck = L"run-health-check";
constexpr const wchar_t* kGetInstalledApps = L"get-installed-apps";
constexpr const wchar_t* kIsAppCertified = L"is-app-certified";
constexpr const wchar_t* kGetAllManifestInfo = L"get-all-manifest-info";

// An architecture that cannot be read becomes the text "Unknown", so the reply carries osArch
// either way.
std::wstring OsArchitectureName()
{
    const auto architecture = Base::TryGetOsArchitecture();
    return architecture.has_error() ? L"Unknown" : UTF8ToWide(Base::CpuArchitectureToString(architecture.get_value()));
}

// The folder of the requesting application's logs: its install folder, put
// under the working directory when it is relative; empty when there is no
// request URL, no such loaded application or no readable working directory.
std::wstring AppLogDirectory(const std::wstring& sourceUrl, const std::optional<Base::FilePath>& workingDirectory,
    const std::optional<Base::PlatformError>& workingDirectoryError)
{
    // A request without a source URL is an ordinary case and leaves no log line, unlike the two
    // failures below.
    if (sourceUrl.empty()) {
        return std::wstring();
    }
    // A host without an applications controller is treated like an application that is not loaded:
    // same log line, same empty result.
    ApplicationsController* applications = TopicHost::Current().applications;
    const std::shared_ptr<CorvaneApp> app = applications ? applications->GetApp(sourceUrl) : nullptr;
    if (!app) {
        QEL_LOG(ERROR, "VERBOSE") << "SendQelInfo"
                                  << "; Unable to retrieve app for sourceUrl: " << sourceUrl;
        return std::wstring();
    }
    // The error is dereferenced unchecked, so a caller that passes no directory must pass the
    // error; SendQelInfo sets exactly one of the two. This test comes before the install folder is
    // looked at, so even an absolute one gives an empty result here.
    if (!workingDirectory) {
        QEL_LOG(ERROR, "VERBOSE") << "SendQelInfo"
                                  << "; sourceUrl: " << sourceUrl << "; error getting current path: "
                                  << workingDirectoryError->ToWString(std::string());
        return std::wstring();
    }
    const Base::FilePath installDirectory = app->GetAppInstallDirectory();
    // With the working directory "/work", an install folder "/data/a" is returned as it stands,
    // while "apps/a" becomes "/work/apps/a".
    if (installDirectory.AsUTF8().starts_with('/')) {
        return installDirectory.AsWString();
    }
    return workingDirectory->Append(installDirectory).AsWString();
}

}  // namespace

SystemTopicDelegate::SystemTopicDelegate() : ExternalTopicDelegate(kTopicName) { }

void SystemTopicDelegate::ProcessAction(const IncomingTopicPayload& payload, const Base::QelValue::Dict&)
{
    // The comparison is exact and case-sensitive: "Get-Qel-Info" matches no branch and ends in the
    // log line, with nothing sent back to the requester.
    const std::wstring& action = payload.action;
    if (action == kGetQelInfo) {
        SendQelInfo(payload);
    } else if (action == kGetInstalledRuntimes) {
        RespondToGetInstalledRuntimes(payload);
    } else if (action == kSendCoreAnalyticsEvent) {
        SendAckUpdate(GetTopicName(), payload.sender, payload.messageId,
            L"RespondToSendCoreAnalyticsEvent: disabled on macOS for now");
    } else if (action == kRunHealthCheck) {
        SendDisabled(payload, L"RunHealthCheck: disabled on macOS for now");
    } else if (action == kGetInstalledApps) {
        SendDisabled(payload, L"RespondToGetInstalledApps: disabled on macOS for now");
    } else if (action == kIsAppCertified) {
        SendDisabled(payload, L"RespondToIsAppCertified: disabled on macOS for now");
    } else if (action == kGetAllManifestInfo) {
        RespondToGetAllManifestInfo(payload);
    } else {
        QEL_LOG(ERROR, "VERBOSE") << "Unable to process " << GetTopicName()
                                  << " topic message, Error: " << InvalidActionText(action);
    }
}

void SystemTopicDelegate::SendQelInfo(const IncomingTopicPayload& payload)
{
    const TopicHost host = TopicHost::Current();
    Base::QelValue::Dict info;
    info.Set(L"version", Utils::Application::GetApplicationVersion().ToString());
    const std::optional<std::string> startTime = FormatLocalDateTime(host.startTime);
    // A start time that cannot be formatted is reported as "NA", so the key is present in any
    // case.
    info.Set(L"start-time", startTime ? UTF8ToWide(*startTime) : L"NA");
    const Base::CommandLine* processCommandLine = Base::CommandLine::ForCurrentProcess();
    info.Set(L"path", processCommandLine ? processCommandLine->GetBinary().AsWString() : std::wstring());

    Base::FilePath workingDirectory;
    std::optional<Base::FilePath> readDirectory;
    std::optional<Base::PlatformError> readError;
    if (Base::GetCurrentDirectory(&workingDirectory)) {
        readDirectory = workingDirectory;
    } else {
        // Read straight after the failed call, before another call can replace the last error.
        readError = Base::GetLastPlatformError();
    }
    // Uses the same directory read as working-dir below, so the two values of one reply cannot
    // disagree.
    info.Set(L"appLogDirectory", AppLogDirectory(payload.sourceUrl, readDirectory, readError));
    info.Set(L"working-dir", readDirectory ? readDirectory->AsWString() : std::wstring());
    // This is the architecture the process runs as, which can differ from the machine's, so the
    // two are sent under separate keys.
    info.Set(L"qelArch", UTF8ToWide(Base::CpuArchitectureToString(Base::GetCurrentProcessArchitecture())));
    info.Set(L"osArch", OsArchitectureName());
    SendReply(payload, info);
}

void SystemTopicDelegate::RespondToGetInstalledRuntimes(const IncomingTopicPayload& payload)
{
    Base::QelValue::List runtimes;
    // Without a manager the reply still goes out, with an empty "runtimes" list.
    if (const auto manager = QEL::RuntimeManagerGetterFactory::GetForContext()->GetRuntimeManager()) {
        for (const std::wstring& version : manager->GetInstalledRuntimes()) {
            runtimes.Append(version);
        }
    }
    SendReply(payload, Base::QelValue::Dict().Set(L"runtimes", std::move(runtimes)));
}

// Joins the URLs recorded in the cache with the app folders on disk. The link is the hash of the
// URL, which has to occur in the folder's path; a URL without such a folder, or a folder without
// such a URL, is left out of the reply.
void SystemTopicDelegate::RespondToGetAllManifestInfo(const IncomingTopicPayload& payload)
{
    const std::shared_ptr<QEL::Models::IQELCache> cache = TopicHost::Current().cache;
    const Base::QelValue::Dict realms = cache ? cache->GetAllSecurityRealms() : Base::QelValue::Dict();
    const std::vector<std::wstring> urls = cache ? cache->GetAppHashUrls() : std::vector<std::wstring>();
    // Runs parallel to urls: hashes[i] belongs to urls[i], and the loop below relies on that.
    // Hashing up front also avoids doing it again for each folder.
    std::vector<std::wstring> hashes;
    for (const std::wstring& url : urls) {
        hashes.push_back(QEL::HashAppConfigUrlWide(url));
    }

    Base::QelValue::Dict result;
    for (const Base::FilePath& directory : App::GetInstalledAppDirectories()) {
        const std::wstring path = directory.AsWString();
        for (std::size_t i = 0; i < urls.size(); ++i) {
            // Searches the whole path, not just the last folder name.
            if (path.find(hashes[i]) == std::wstring::npos) {
                continue;
            }
            Base::QelValue::Dict entry = Base::QelValue::Dict().Set(L"path", path);
            // The cache keys realms by "app_" plus the hash. An application without such a list
            // gets an entry with only its path, not an empty list.
            if (const Base::QelValue::List* appRealms = realms.FindList(L"app_" + hashes[i])) {
                entry.Set(L"securityRealms", *appRealms);
            }
            result.Set(urls[i], std::move(entry));
            // A folder counts for one URL at most. If its path holds the hashes of urls[0] and
            // urls[1], it is entered under urls[0] only.
            break;
        }
    }
    QEL_LOG(DEBUG, "LOGUPLOADER") << result;
    SendReply(payload, result);
}

void SystemTopicDelegate::SendDisabled(const IncomingTopicPayload& payload, const std::wstring& text)
{
    SendReply(payload, Base::QelValue::Dict().Set(L"errorMessage", text));
}

void SystemTopicDelegate::SendReply(const IncomingTopicPayload& payload, const Base::QelValue::Dict& reply)
{
    // The false is the broadcast flag, and the last argument repeats the request's id so that the
    // sender can pair reply and request.
    SendTopicMessage(GetTopicName(), payload.action, reply, payload.sender, false, payload.messageId);
}
