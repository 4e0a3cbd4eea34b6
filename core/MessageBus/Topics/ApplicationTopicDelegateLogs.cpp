/*
 * Writes log lines sent by runtimes into the logs of the apps they name, sends an app's log on
 * request and sets the user name of its logger. The three handlers return an empty text on success
 * and an error text otherwise. They look the app up with FindLoadedApp, by the URL in each line
 * for a batch and by the payload's source URL for the other two. Only the batch handler registers
 * a missing logger; the other two refuse, so the logger has to be registered before a log can be
 * sent or given a user name.
 */
#include <easylogging++.h>

#include <memory>
#include <set>
#include <string>

#include "App/AppConfigUrl.h"
#include "App/AppUniqueLogIdProvider.h"
#include "CorvaneApp/CorvaneApp.h"
#include "MessageBus/Topics/ApplicationTopicDelegate.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Base/ValueStencil.h"
#include "Utils/Log/QelLog.h"

namespace {

std::wstring ValidationText(const std::wstring& sourceUrl, const std::wstring& action, const std::string& error)
{
    return L"[" + sourceUrl + L"|" + action + L"] Validation failed: " + UTF8ToWide(error);
}

// The text of a runtime's log level.
const char* LevelText(int level)
{
    // The known levels run from -1 to 3. A number outside them, such as 7 or -2, still gets a
    // text, so its line is kept.
    switch (level) {
    case -1:
        return "DEBUG";
    case 0:
        return "INFO";
    case 1:
        return "WARN";
    case 2:
        return "ERROR";
    case 3:
        return "FATAL";
    default:
        return "UNKNOWN_LEVEL";
    }
}

}  // namespace

// A malformed batch is rejected as a whole, but a malformed line is only logged and skipped. The
// result is then still empty, so the sender is not told of skipped lines.
std::wstring ApplicationTopicDelegate::RespondToApplicationLog(
    const IncomingTopicPayload& payload, const Base::QelValue::Dict& dict)
{
    using Options = Base::ValueDictStencil::Options;
    Base::ValueDictStencil batch;
    batch.RequireArray(L"messages", Options().MustExist(), Base::ValueListStencil());
    Base::ValueDictStencil stencil;
    stencil.RequireDict(L"payload", Options().MustExist(), batch).For(dict);
    if (const util::VoidOrError valid = stencil.Validate(); valid.has_error()) {
        return ValidationText(payload.sourceUrl, payload.action, valid.get_error());
    }
    const std::wstring prefix = GetAppLogPrefix(payload.sourceUrl);
    const Base::QelValue::List messages = stencil.GetDict(L"payload").GetArray(L"messages").raw();
    // Lives for one call: three lines for the same closed app log one "Skipping" entry, and the
    // next batch logs it again.
    std::set<std::wstring> skippedUrls;
    for (const Base::QelValue& message : messages) {
        // The element type was not checked by the batch stencil, and GetDict below needs a
        // dictionary.
        if (!message.is_dict()) {
            QEL_LOG(ERROR, "VERBOSE") << prefix
                                      << ValidationText(payload.sourceUrl, payload.action,
                                             std::string("Type mismatch for message: Expected 'dictionary', got '") +
                                                 Base::QelValue::GetTypeName(message.type()) + "'");
            continue;
        }
        Base::ValueDictStencil line;
        line.RequireInt(L"level", Options().MustExist())
            .RequireString(L"message", Options().MustExist())
            .RequireString(L"appConfigUrl", Options().MustExist())
            .RequireString(L"timeStamp", Options().MustExist())
            .For(message.GetDict());
        if (const util::VoidOrError valid = line.Validate(); valid.has_error()) {
            QEL_LOG(ERROR, "VERBOSE") << prefix << ValidationText(payload.sourceUrl, payload.action, valid.get_error());
            continue;
        }
        const std::wstring appConfigUrl = line.GetString(L"appConfigUrl");
        const std::shared_ptr<CorvaneApp> app = FindLoadedApp(appConfigUrl);
        if (!app) {
            if (skippedUrls.insert(appConfigUrl).second) {
                QEL_LOG(INFO, "VERBOSE") << prefix << "Skipping log for " << appConfigUrl
                                         << " because the app has been closed";
            }
            continue;
        }
        // Registration waits for the first valid line that names a loaded app, so a batch of bad
        // lines registers nothing.
        if (!app->IsAppLoggerRegistered()) {
            app->RegisterAppLogger();
        }
        // A logger that is not registered is never made here: without one
        // the line goes nowhere.
        if (el::Logger* logger = el::Loggers::getLogger("app_" + QEL::HashAppConfigUrl(appConfigUrl), false)) {
            // The runtime's level becomes part of the text, for example "WARN - text" after the
            // time stamp for level 1; the logger itself takes each line as info.
            logger->info(WideToUTF8(line.GetString(L"timeStamp")) + " " + LevelText(line.GetInt(L"level")) + " - " +
                WideToUTF8(line.GetString(L"message")));
        }
    }
    return std::wstring();
}

std::wstring ApplicationTopicDelegate::RespondToApplicationLogSend(const IncomingTopicPayload& payload)
{
    if (payload.sourceUrl.empty()) {
        return L"Payload missing source url.";
    }
    const std::shared_ptr<CorvaneApp> app = FindLoadedApp(payload.sourceUrl);
    if (!app) {
        return L"App is unregistered. Will not send App Log.";
    }
    if (!app->IsAppLoggerRegistered()) {
        return L"AppLogger is not registered. Application log was not sent.";
    }
    // The sender and message id go along with the call, so an empty result here says only that the
    // sending was requested.
    app->SendApplicationLog(L"App not closed. Uploaded via Core sendAppLog API.", payload.sender, payload.messageId);
    return std::wstring();
}

// The first failed check decides the answer: source URL, then payload, then app, then logger. A
// request without "data" gets the validation error even if its app is not loaded.
std::wstring ApplicationTopicDelegate::RespondToApplicationLogUsername(
    const IncomingTopicPayload& payload, const Base::QelValue::Dict& dict)
{
    if (payload.sourceUrl.empty()) {
        return L"Payload missing source url.";
    }
    using Options = Base::ValueDictStencil::Options;
    Base::ValueDictStencil data;
    data.RequireString(L"userName", Options().MustExist());
    Base::ValueDictStencil stencil;
    stencil.RequireDict(L"data", Options().MustExist(), data).For(dict);
    if (const util::VoidOrError valid = stencil.Validate(); valid.has_error()) {
        return ValidationText(payload.sourceUrl, payload.action, valid.get_error());
    }
    const std::wstring userName = stencil.GetDict(L"data").GetString(L"userName");
    const std::shared_ptr<CorvaneApp> app = FindLoadedApp(payload.sourceUrl);
    if (!app) {
        return L"AppConfigUrl: " + payload.sourceUrl + L" has a null App Instance.";
    }
    // The name is not kept for a logger that is registered later; the sender has to ask again.
    if (!app->IsAppLoggerRegistered()) {
        return L"AppLogger is not registered. AppLogger Username not set.";
    }
    app->SetAppLoggerUserName(userName);
    return std::wstring();
}
