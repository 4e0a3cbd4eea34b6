/*
 * Serves the two topics that concern files: asset requests, which are refused with a reply, and
 * cleanups, which are collected for later. Both check the payload with a stencil first and drop a
 * malformed one with a log line. An asset request then ends in one send back to the runtime,
 * whichever error was chosen. A cleanup sends nothing back: it builds a cleaner from the usable
 * folders and hands it over under the process id, and no folder is removed here.
 */
#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "App/AppUniqueLogIdProvider.h"
#include "Bus/MessageHandler.h"
#include "Bus/TopicHost.h"
#include "CorvaneApp/CorvaneApp.h"
#include "Interfaces/ApplicationsController.h"
#include "MessageBus/MessageDispatcher.h"
#include "Runtime/RuntimeProcessDirectoriesCleaner.h"
#include "Utils/Base/DirectoriesCleaner.h"
#include "Utils/Base/FilePath.h"
#include "Utils/Base/SerializableHandle.h"
#include "Utils/Base/ValueStencil.h"
#include "Utils/Log/QelLog.h"

namespace {

// The app-asset request types runtimes know.
constexpr std::array<const wchar_t*, 2> kAppAssetRequestTypes = {L"get-list", L"download-asset"};

// Bounds the send of a reply that nothing here waits on further.
constexpr Base::TimeDelta kAppAssetReplyTimeout = Base::TimeDelta::FromMilliseconds(200);

}  // namespace

// Picks one of three errors and sends it; a request without "type" or "appConfig" is only logged
// and gets no reply.
void MessageDispatcher::OnAppAssetMessage(
    const std::wstring& messageId, const Base::QelValue::Dict& payload, const EndpointId& sender) const
{
    using Options = Base::ValueDictStencil::Options;
    Base::ValueDictStencil stencil;
    stencil.RequireString(L"type", Options().MustExist())
        .RequireString(L"appConfig", Options().MustExist())
        .For(payload);
    if (const util::VoidOrError valid = stencil.Validate(); valid.has_error()) {
        QEL_LOG(ERROR, "VERBOSE") << "Validation failed: " << valid.get_error();
        return;
    }
    const std::wstring type = stencil.GetString(L"type");
    const std::wstring appConfig = stencil.GetString(L"appConfig");
    const std::wstring prefix = GetAppLogPrefix(appConfig);

    std::wstring error;
    ApplicationsController* applications = TopicHost::Current().applications;
    // Asked before the type is looked at, so an invalid type for an application that is not loaded
    // is answered with this error.
    if (!(applications ? applications->GetApp(appConfig) : nullptr)) {
        QEL_LOG(ERROR, "GENERAL") << prefix
                                  << "Failed to retrieve the loaded app instance and config while handling an app "
                                     "assets request message.";
        error = L"Failed to find the loaded app instance in order to retrieve the config.";
    } else if (std::find(kAppAssetRequestTypes.begin(), kAppAssetRequestTypes.end(), type) ==
        kAppAssetRequestTypes.end()) {
        // For a type "x" the runtime reads "The app asset request type, x, was invalid."; the two
        // known types get the "is not supported" text instead.
        error = L"The app asset request type, " + type + L", was invalid.";
        QEL_LOG(ERROR, "GENERAL") << prefix << error;
    } else {
        // No asset work is done here: a known type is refused, so that the
        // runtime is not left waiting.
        error = L"The app asset request type, " + type + L", is not supported.";
        QEL_LOG(ERROR, "GENERAL") << prefix << error;
    }

    // A flat object with no topic or payload around it; the repeated "messageId" is what ties it
    // to the request.
    Base::QelValue::Dict reply;
    reply.Set(L"messageId", messageId);
    reply.Set(L"appConfig", appConfig);
    reply.Set(L"error", error);
    const std::wstring text = Base::WriteJson(reply);
    QEL_LOG(INFO, "VERBOSE") << prefix << "Outgoing Message to " << sender << "\n\t" << text;
    const util::VoidOrError sent = m_messageHandler->SendMessage(sender, text, kAppAssetReplyTimeout);
    // A failed send is logged and not tried again.
    if (sent.has_error()) {
        QEL_LOG(WARNING, "GENERAL") << prefix << "Failed to send QEL message: " << sent.get_error();
    }
}

// A bad "processId" or "folders" drops the whole message, while a bad entry within "folders" costs
// that entry alone.
void MessageDispatcher::CleanupService(const Base::QelValue::Dict& payload) const
{
    using Options = Base::ValueDictStencil::Options;
    Base::ValueDictStencil stencil;
    // The list stencil sets no rule for the entries, which leaves them to the loop below, where
    // each is judged by itself.
    stencil.RequireInt(L"processId", Options().MustExist())
        .RequireArray(L"folders", Options().MustExist(), Base::ValueListStencil())
        .For(payload);
    if (const util::VoidOrError valid = stencil.Validate(); valid.has_error()) {
        QEL_LOG(ERROR, "GENERAL") << "Validation failed: " << valid.get_error();
        return;
    }
    const util::SerializableProcessId pid(stencil.GetInt(L"processId"));
    auto cleaner = std::make_unique<Base::DirectoriesCleaner>();
    // Held as a list of its own, so that the loop does not run over a temporary.
    const Base::QelValue::List folders = stencil.GetArray(L"folders").raw();
    for (const Base::QelValue& folder : folders) {
        if (!folder.is_dict()) {
            QEL_LOG(ERROR, "GENERAL") << "Validation failed: Type mismatch for folder: Expected 'dictionary', got '"
                                      << Base::QelValue::GetTypeName(folder.type()) << "'";
            continue;
        }
        Base::ValueDictStencil folderStencil;
        folderStencil.RequireString(L"name", Options().MustExist())
            .RequireBool(L"deleteIfEmpty", Options().MayBeMissing().CanBeNull())
            .For(folder.GetDict());
        // Without a "name", or with a "deleteIfEmpty" that is not a boolean, the folder is skipped
        // and the next one is looked at.
        if (const util::VoidOrError valid = folderStencil.Validate(); valid.has_error()) {
            QEL_LOG(WARNING, "GENERAL") << "Validation failed: " << valid.get_error()
                                        << " in the folder object: " << folder.GetDict();
            continue;
        }
        // A missing or null "deleteIfEmpty" counts as false.
        cleaner->AddDirectory(Base::FilePath::FromWide(folderStencil.GetString(L"name")),
            folderStencil.MaybeBool(L"deleteIfEmpty").value_or(false));
    }
    // Passes ownership of the cleaner on. This also happens when the list was empty or each entry
    // was skipped; the cleaner then names no folder.
    Runtime::RuntimeProcessDirectoriesCleanerFactory::GetForContext()->AddCleanerForProcessId(pid, std::move(cleaner));
}
