/*
 * Answers three queries about an app or the desktop owner's settings. Each handler sends its reply
 * itself through SendTopicMessage, with the action, sender and message id of the request, and then
 * returns an empty text. Only RespondToLaunchedFromRequest can return an error text, when the app
 * is not loaded; the other two report through fields of the reply. The settings and the master
 * config come from TopicHost::Current() and may be null, in which case defaults take their place.
 */
#include <algorithm>
#include <memory>
#include <string>

#include "App/AppUniqueLogIdProvider.h"
#include "Bus/TopicHost.h"
#include "Config/IMasterConfig.h"
#include "CorvaneApp/CorvaneApp.h"
#include "DesktopOwnerSettings/DesktopOwnerSettingsConfig.h"
#include "MessageBus/Topics/ApplicationTopicDelegate.h"
#include "Utils/Base/StringUtil.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/CustomSchemeUrl.h"
#include "Utils/Log/QelLog.h"
#include "Utils/MatchPattern/url/GURL.h"

namespace {

// The launch source of a parent source: the two process names known from
// other platforms by their meaning, "other" for none, anything else as it
// is.
std::wstring LaunchSource(const std::wstring& parentSource)
{
    // The comparison ignores case, so "CMD.EXE" also gives "command-line". A name such as
    // "launcher.exe" comes back unchanged.
    if (EqualsCaseInsensitive(parentSource, L"explorer.exe")) {
        return L"shortcut";
    }
    if (EqualsCaseInsensitive(parentSource, L"cmd.exe")) {
        return L"command-line";
    }
    return parentSource.empty() ? L"other" : parentSource;
}

// The dictionary of the application's policy, else of the default policy,
// else empty.
Base::QelValue::Dict PolicyDict(
    const DesktopOwnerSettingsConfig* settings, const CorvaneApp& app, const std::wstring& sourceUrl)
{
    // Null settings or a null container leave the policy null here and again in the fallback, so
    // the result is then an empty dictionary.
    const App::PoliciesContainer* policies = settings ? settings->GetDosReader()->GetPoliciesContainer() : nullptr;
    std::shared_ptr<const App::Policy> policy =
        policies ? policies->GetMatchingPolicyForAppConfigUrl(GURL(WideToUTF8(app.GetAppConfigUrl()))) : nullptr;
    // A matching policy whose dictionary is empty counts as no match, so the default policy is
    // used instead of it.
    if (!policy || policy->GetPolicyDict().empty()) {
        QEL_LOG(INFO, "VERBOSE") << "Policy for " << sourceUrl << " is empty, trying for default policy";
        policy = policies ? policies->GetDefaultAppPolicy() : nullptr;
    }
    // Returned by value, so the caller can add its own keys without touching the shared policy.
    return policy ? policy->GetPolicyDict() : Base::QelValue::Dict();
}

}  // namespace

std::wstring ApplicationTopicDelegate::RespondToLaunchedFromRequest(const IncomingTopicPayload& payload)
{
    const std::shared_ptr<CorvaneApp> app = FindLoadedApp(payload.sourceUrl);
    if (!app) {
        return L"Failed to retrieve app with url " + payload.sourceUrl + L" unable to give launched-from information.";
    }
    QEL_LOG(INFO, "VERBOSE") << GetAppLogPrefix(app->GetAppConfigUrl()) << "Processed launched-from message for "
                             << payload.sourceUrl;
    SendTopicMessage(GetTopicName(), payload.action,
        Base::QelValue::Dict().Set(L"source", LaunchSource(app->GetCommandLineInfo().GetParentSource())),
        payload.sender, false, payload.messageId);
    return std::wstring();
}

// The reply's "payload" takes one of two shapes: the general application settings, or a dictionary
// with the source URL as its one key and that app's policy as the value.
std::wstring ApplicationTopicDelegate::RespondToGetDesktopOwnerConfigurationForApp(
    const IncomingTopicPayload& payload, const Base::QelValue::Dict& dict)
{
    const TopicHost host = TopicHost::Current();
    const DesktopOwnerSettingsConfig* settings = host.desktopOwnerSettings;
    if (!settings) {
        Log::NotAvailable("DesktopOwnerSettingsConfig");
    }
    Base::QelValue::Dict reply;
    // This stays true even without settings; their absence shows only as false flags and empty
    // dictionaries.
    reply.Set(L"success", true);
    reply.Set(L"desktopOwnerFileExists", settings && settings->DesktopOwnerFileExists());
    reply.Set(L"applicationSettingsExists", settings && settings->ApplicationSettingsExists());
    reply.Set(L"corvaneSystemApplications", settings ? settings->GetSystemApps() : Base::QelValue::Dict());

    // A missing master config counts as secure by default, so it does not rule out the answer for
    // a single app.
    const bool secureByDefault = !host.masterConfig || host.masterConfig->GetSecureByDefault();
    // The app's own policy is given only if useSourceUrl is true, secure by default holds and the
    // app is loaded. If one of these fails, the general settings are sent and no error is raised.
    const std::shared_ptr<CorvaneApp> app =
        dict.FindBool(L"useSourceUrl").value_or(false) && secureByDefault ? FindLoadedApp(payload.sourceUrl) : nullptr;
    if (!app) {
        reply.Set(L"payload", settings ? settings->GetApplicationSettings() : Base::QelValue::Dict());
    } else {
        Base::QelValue::Dict policy = PolicyDict(settings, *app, payload.sourceUrl);
        // These three describe the app itself. They are set after the policy is read, so they
        // replace policy entries with the same names.
        policy.Set(L"permissions", app->GetPermissions());
        policy.Set(L"licenses", app->GetCodecs().value_or(Base::QelValue::List()));
        policy.Set(L"extensions", app->GetExtensionServerUrls());
        std::wstring key = payload.sourceUrl;
        // For a file URL the key uses forward slashes, so "C:\apps\a.json" within it becomes
        // "C:/apps/a.json". A client that looks up its entry has to use that form.
        if (GetProtocolNameForUrl(key) == L"file-protocol") {
            std::replace(key.begin(), key.end(), L'\\', L'/');
        }
        reply.Set(L"payload", Base::QelValue::Dict().Set(key, std::move(policy)));
        // Both flags were set from the settings above and are overwritten here, so an answer for a
        // single app reports true even when there are no settings.
        reply.Set(L"desktopOwnerFileExists", true);
        reply.Set(L"applicationSettingsExists", true);
    }
    SendTopicMessage(GetTopicName(), payload.action, reply, payload.sender, false, payload.messageId);
    return std::wstring();
}

std::wstring ApplicationTopicDelegate::RespondToGetServiceSettings(const IncomingTopicPayload& payload)
{
    const DesktopOwnerSettingsConfig* settings = TopicHost::Current().desktopOwnerSettings;
    if (!settings) {
        Log::NotAvailable("DesktopOwnerSettingsConfig");
    }
    const Base::QelValue::List services = settings ? settings->GetServices() : Base::QelValue::List();
    // Null settings and an empty service list end the same way: the failure travels inside the
    // reply, and the returned text stays empty.
    const Base::QelValue::Dict reply = services.empty()
        ? Base::QelValue::Dict().Set(L"success", false).Set(L"error", L"services not configured")
        : Base::QelValue::Dict().Set(L"success", true).Set(L"settings", services);
    SendTopicMessage(GetTopicName(), payload.action, reply, payload.sender, false, payload.messageId);
    return std::wstring();
}
