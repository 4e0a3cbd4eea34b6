/*
 * Validates launch requests, turns them into applications on the load queue and hands back their
 * manifests. LaunchApp does the work for one config URL: stencil check, option handling, URL
 * building, creation and queueing, in that order. LaunchApps feeds the elements of an array
 * through LaunchApp one by one and sends an answer for those that were queued. The
 * ApplicationsController is fetched from TopicHost::Current() at each launch, and a null one ends
 * that launch with an error.
 */
#include "MessageBus/Topics/ApplicationTopicDelegate.h"

#include "Bus/TopicHost.h"
#include "CorvaneApp/CorvaneApp.h"
#include "Interfaces/ApplicationsController.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Base/ValueStencil.h"
#include "Utils/CommandLine/CommandLineInfo.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Network/UrlHelpers.h"

namespace {

using Options = Base::ValueDictStencil::Options;

// Puts the requester's URL and the action before the stencil's error, as in "[source
// url|launch-app] Validation failed: Required field 'data' missing".
std::string ValidationError(const std::wstring& sourceUrl, const char* action, const std::string& error)
{
    return "[" + WideToUTF8(sourceUrl) + "|" + action + "] Validation failed: " + error;
}

}  // namespace

// Returns a dictionary with the single key "manifest", or an error text. An error means that the
// app was not queued, since the error returns all come before AddAppToLoadQueue.
util::ValueOrError<Base::QelValue::Dict> ApplicationTopicDelegate::LaunchApp(const IncomingTopicPayload& payload,
    const Base::QelValue::Dict& dict, bool launchedByLaunchApps, App::LoadOrigin origin)
{
    // Missing and null both pass, but a value that is present must still have the right type: the
    // string "true" for noUi fails the request.
    const Options optional = Options().MayBeMissing().CanBeNull();
    Base::ValueDictStencil launchOptions;
    launchOptions.RequireBool(L"noUi", optional)
        .RequireString(L"userAppConfigArgsStr", optional)
        .RequireString(L"appVersionId", optional);
    Base::ValueDictStencil data;
    data.RequireString(L"configUrl", Options().MustExist()).RequireDict(L"qelLaunchOptions", optional, launchOptions);
    Base::ValueDictStencil stencil;
    stencil.RequireDict(L"data", Options().MustExist(), data).For(dict);
    if (const util::VoidOrError valid = stencil.Validate(); valid.has_error()) {
        return util::MakeError(ValidationError(payload.sourceUrl, "launch-app", valid.get_error()));
    }

    const Base::ValueDictStencil dataStencil = stencil.GetDict(L"data");
    std::wstring commandLineText;
    std::wstring userParameters;
    std::optional<std::wstring> appVersionId;
    if (const auto options = dataStencil.MaybeDict(L"qelLaunchOptions")) {
        const Base::QelValue::Dict& raw = options->raw();
        if (raw.FindBool(L"noUi").value_or(false)) {
            commandLineText += L" --no-ui";
        }
        if (const std::wstring* text = raw.FindString(L"userAppConfigArgsStr")) {
            // A query's leading "?" is no parameter of its own.
            userParameters = text->starts_with(L'?') ? text->substr(1) : *text;
        }
        if (const std::wstring* text = raw.FindString(L"appVersionId")) {
            appVersionId = *text;
        }
    }

    ApplicationsController* applications = TopicHost::Current().applications;
    if (!applications) {
        Log::NotAvailable("ApplicationsController");
        return util::MakeError("There was a problem adding the app to the queue");
    }
    std::wstring launchedFromUuid;
    // An unknown requester does not stop the launch; the app is then created with an empty
    // launchedFromUuid.
    if (const std::shared_ptr<CorvaneApp> requester = applications->GetApp(payload.sourceUrl)) {
        launchedFromUuid = requester->GetUuid();
    } else {
        QEL_LOG(WARNING, "VERBOSE") << "LaunchApp"
                                    << "; Could not retrieve app with sourceUrl: " << payload.sourceUrl;
    }

    // User parameters get a dollar prefix before they join the config URL's own query, so that
    // they can be told apart again: for "?a=1" the app reports a=1 as its user arguments and a
    // config URL without "$$".
    const QEL::AppConfigUrl url(Utils::Network::AppendQueryToUrl(
        dataStencil.GetString(L"configUrl"), Utils::Network::PrefixQueryParametersWithDollars(userParameters)));
    if (!url.IsValid()) {
        return util::MakeError("Invalid URI. Failed to normalize URI");
    }
    const CommandLineInfo commandLine(commandLineText, std::wstring());
    const ApplicationsController::CreateAppResult created = applications->CreateApp(
        url, commandLine, App::Type::Application, payload.sourceUrl, launchedFromUuid, ShowErrors::Yes);
    if (created.status != StatusCode::Success) {
        return util::MakeError("There was a problem adding the app to the queue");
    }
    // A Success status does not rule out a null app, and the calls below dereference it.
    if (!created.app) {
        return util::MakeError("There was unexpected issue loading the app from : " + WideToUTF8(url.GetUrl()));
    }
    // Set before the app is queued, so that it enters the queue with its launch flag and version
    // context in place.
    created.app->SetLaunchedByLaunchApps(launchedByLaunchApps);
    created.app->SetAppLoadContext(appVersionId);
    applications->AddAppToLoadQueue(created.app, origin);

    // The app is already queued here, so a manifest that cannot be parsed is only logged, and the
    // caller gets an empty dictionary instead of an error.
    const std::wstring manifestText = created.app->GetAppConfigJson();
    util::ValueOrError<Base::QelValue::Dict> manifest = Base::ParseJsonDict(manifestText);
    if (manifest.has_error()) {
        QEL_LOG(WARNING, "VERBOSE") << "Unable to parse app config: " << manifest.get_error()
                                    << "; App config: " << manifestText;
    }
    return Base::QelValue::Dict().Set(
        L"manifest", manifest.has_error() ? Base::QelValue::Dict() : std::move(manifest).get_value());
}

std::wstring ApplicationTopicDelegate::LaunchApps(const IncomingTopicPayload& payload, const Base::QelValue::Dict& dict)
{
    Base::ValueDictStencil data;
    // The list stencil has no rule for its elements, so [first, 5, second] passes here. LaunchApp
    // rejects the 5 later, and the other two are still queued.
    data.RequireArray(L"configUrlArray", Options().MustExist(), Base::ValueListStencil());
    Base::ValueDictStencil stencil;
    stencil.RequireDict(L"data", Options().MustExist(), data).For(dict);
    if (const util::VoidOrError valid = stencil.Validate(); valid.has_error()) {
        return UTF8ToWide(ValidationError(payload.sourceUrl, "launch-apps", valid.get_error()));
    }

    std::string lastError;
    bool anyQueued = false;
    const Base::QelValue::List urls = stencil.GetDict(L"data").GetArray(L"configUrlArray").raw();
    for (const Base::QelValue& element : urls) {
        // Only configUrl is passed on, so launch options sent along with a batch do not reach its
        // apps.
        const Base::QelValue::Dict request =
            Base::QelValue::Dict().Set(L"data", Base::QelValue::Dict().Set(L"configUrl", element));
        const auto launched = LaunchApp(payload, request, true, App::LoadOrigin::LaunchAppsApiCall);
        if (launched.has_error()) {
            lastError = launched.get_error();
            QEL_LOG(ERROR, "VERBOSE") << "Error launching application within LaunchApps. Error: " << lastError;
            continue;
        }
        anyQueued = true;
        SendTopicMessage(GetTopicName(), L"launch-app", launched.get_value(), payload.sender, false, payload.messageId);
    }
    // A batch that queued nothing fails with its last element's error.
    return urls.empty() || anyQueued ? std::wstring() : UTF8ToWide(lastError);
}
