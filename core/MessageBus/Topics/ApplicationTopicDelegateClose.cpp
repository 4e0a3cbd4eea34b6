/*
 * Asks a running application to close and logs what its runtime answers. SendCloseApp gathers the
 * loaded application, its uuid and its runtime's endpoint in that order, and stops with a log line
 * at the first one it cannot get. The answers come back later as separate messages through
 * ProcessAction, so no state links them to the request.
 */
#include <memory>
#include <optional>
#include <string>

#include "App/AppUniqueLogIdProvider.h"
#include "Bus/MessageHandler.h"
#include "Bus/TopicHost.h"
#include "CorvaneApp/CorvaneApp.h"
#include "MessageBus/EndpointIdRegistry.h"
#include "MessageBus/Topics/ApplicationTopicDelegate.h"
#include "Utils/Base/ValueStencil.h"
#include "Utils/Log/QelLog.h"

namespace {

constexpr const wchar_t* kCloseApp = L"close-app";

}  // namespace

bool ApplicationTopicDelegate::SendCloseApp(const std::wstring& sourceUrl)
{
    const std::shared_ptr<CorvaneApp> app = FindLoadedApp(sourceUrl);
    if (!app) {
        QEL_LOG(ERROR, "VERBOSE") << "SendCloseApp; Unable to retrieve app for strSourceUrl: " << sourceUrl;
        return false;
    }
    const std::wstring uuid = app->GetUuid();
    if (uuid.empty()) {
        QEL_LOG(ERROR, "VERBOSE") << "SendCloseApp; uuid for app: " << sourceUrl << "; is empty";
        return false;
    }
    MessageHandler* messageHandler = TopicHost::Current().messageHandler;
    // A missing handler or registry ends in the same empty endpoint as an unregistered URL, so one
    // check covers all three.
    MessageBus::EndpointIdRegistry* endpoints = messageHandler ? messageHandler->GetEndpointIdRegistry() : nullptr;
    const std::optional<EndpointId> endpoint = endpoints ? endpoints->Get(sourceUrl) : std::nullopt;
    if (!endpoint) {
        QEL_LOG(ERROR, "VERBOSE") << "SendCloseApp; Unable to get runtime message hwnd for: " << sourceUrl;
        return false;
    }
    QEL_LOG(INFO, "VERBOSE") << "Sending close-app message for app: " << sourceUrl << "; uuid: " << uuid;
    // The message id is left empty because this starts an exchange and answers no earlier request.
    return SendTopicMessage(GetTopicName(), kCloseApp,
        Base::QelValue::Dict().Set(L"sourceUrl", sourceUrl).Set(L"uuid", uuid), *endpoint, true, std::wstring());
}

void ApplicationTopicDelegate::HandleCloseAppRequested(const IncomingTopicPayload& payload)
{
    QEL_LOG(INFO, "VERBOSE") << GetAppLogPrefix(payload.sourceUrl) << "App: " << payload.sourceUrl
                             << "; acknowledged our close-app message";
}

void ApplicationTopicDelegate::HandleCloseAppError(
    const IncomingTopicPayload& payload, const Base::QelValue::Dict& dict)
{
    const std::wstring prefix = GetAppLogPrefix(payload.sourceUrl);
    using Options = Base::ValueDictStencil::Options;
    Base::ValueDictStencil stencil;
    stencil.RequireString(L"error", Options().MustExist()).For(dict);
    // Validation must pass before the text is read below. An absent "error" or a number such as 3
    // is logged as a validation failure, and nothing is sent back.
    if (const util::VoidOrError valid = stencil.Validate(); valid.has_error()) {
        QEL_LOG(ERROR, "VERBOSE") << prefix << "[" << payload.sourceUrl << "|" << payload.action
                                  << "] Validation failed: " << valid.get_error();
        return;
    }
    QEL_LOG(ERROR, "VERBOSE") << prefix << "Close app error received for: " << payload.sourceUrl
                              << "; error: " << stencil.GetString(L"error");
}
