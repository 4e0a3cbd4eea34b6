/*
 * Takes each removal through a chain of callbacks while its entry stays at the front of
 * removals_queue_. ShowRemovalDialog asks, RemoveApplicationResponse passes a Yes to RemoveApp on
 * another thread, and OnRemoveApp tells the controller and opens the outcome dialog.
 * AfterRemovalDialog, where declined removals and failed dialogs end too, takes the entry out, and
 * RemoveApplicationIfNeeded opens the next confirmation or reports the batch. RemoveApp works only
 * on its own copy of the entry, so the queue and batch_failure_ stay on the logic thread and need
 * no lock.
 */
#include "Services/RemoveAppManagerImpl.h"

#include "App/AppConfigUrl.h"
#include "App/AppRegistry.h"
#include "App/AppUniqueLogIdProvider.h"
#include "CorvaneApp/CorvaneApp.h"
#include "Dialog/DialogManager.h"
#include "Interfaces/ApplicationsUninstallController.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/CommandLine/CommandLineInfo.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Threading/TaskDelegatorImpl.h"
#include "Utils/Threading/ThreadedTaskDelegator.h"

namespace QEL {

namespace {

constexpr char kHeader[] = "Remove App";

Dialog::Contents OutcomeDialog(const std::string& text)
{
    Dialog::Contents contents;
    contents.style = Dialog::Style::Informational;
    contents.title = "Corvane application removed";
    contents.header = kHeader;
    contents.text = text;
    contents.buttons = {Dialog::Button::OK};
    return contents;
}

// CreateCorvaneApp takes a callback for a loaded application; a removal expects no such call, so
// one is reported as a failed assertion.
void DummyOnAppLoaded(std::shared_ptr<CorvaneApp>, bool)
{
    qel_assert::OnAssert("It should not be called", "false", __func__, __FILE__, __LINE__);
}

bool OnMainThread()
{
    return Threading::GetCurrentThreadId() == Threading::GetMainThreadID();
}

}  // namespace

RemoveAppManagerImpl::RemoveAppManagerImpl(MakeAppHostFn makeAppHost)
    : app_registry_(App::AppRegistryFactory::GetForContext()),
      delegator_(Threading::ThreadedTaskDelegator::GetInstance()->GetTaskDelegator()),
      make_app_host_(std::move(makeAppHost))
{
    QEL_ASSERT(Threading::GetCurrentThreadId() == Threading::GetMainThreadID());
    QEL_ASSERT(app_registry_);
    QEL_ASSERT(delegator_);
    QEL_ASSERT(make_app_host_);
}

void RemoveAppManagerImpl::StartRemoval(const std::wstring& manifestUrl, const Base::CommandLine& commandLine,
    ApplicationsUninstallController* controller, bool noUi)
{
    // QueueRemoval returns nothing, so an unchanged size shows that it refused: with 0 entries
    // before and an application already registered, the size is still 0 and no dialog is opened.
    const std::size_t queued = removals_queue_.size();
    QueueRemoval(manifestUrl, commandLine, controller, noUi);
    if (removals_queue_.size() == queued) {
        return;
    }
    Threading::ThreadedTaskDelegator::GetInstance()->PostTaskToMainThread(
        [this, manifestUrl] { ShowRemovalDialog(manifestUrl); });
}

bool RemoveAppManagerImpl::IsRemovalInProgress()
{
    return !removals_queue_.empty();
}

void RemoveAppManagerImpl::QueueRemoval(const std::wstring& manifestUrl, const Base::CommandLine& commandLine,
    ApplicationsUninstallController* controller, bool noUi)
{
    if (!make_app_host_) {
        // Told straight to the controller, outside the batch, since no entry enters the queue.
        controller->UninstallationFinished(util::MakeError(std::string("No application host to remove with")));
        return;
    }
    const AppConfigUrl url(manifestUrl);
    const CommandLineInfo commandLineInfo(commandLine, L"");
    // The application object is made before the duplicate test because the URL it returns, not
    // manifestUrl as given, is the registry key.
    std::shared_ptr<CorvaneApp> app =
        CreateCorvaneApp(url, DummyOnAppLoaded, commandLineInfo, App::Type::Application, make_app_host_());
    const std::wstring id = app->GetAppConfigUrl();
    if (app_registry_->HasApplication(id)) {
        return;
    }
    // This registration is what makes a second request for the same application stop at the test
    // above; AfterRemovalDialog takes it out again.
    app_registry_->AddApplication(id);
    app_registry_->SetApplicationState(id, App::ApplicationState::Uninstalling);
    RemoveAppData data(controller, std::move(app));
    data.noUi = noUi || commandLineInfo.HasNoUi();
    removals_queue_.push_back(std::move(data));
}

void RemoveAppManagerImpl::ShowRemovalWarning(const std::string& text, bool noUi)
{
    PostRemovalWarning(text, noUi);
}

void RemoveAppManagerImpl::ShowRemovalDialog(const std::wstring& manifestUrl)
{
    QEL_ASSERT(OnMainThread());
    // Calling front() on an empty deque is undefined, so the return is needed besides the
    // assertion that reports the case.
    if (removals_queue_.empty()) {
        QEL_ASSERT(!removals_queue_.empty());
        return;
    }
    const RemoveAppData& front = removals_queue_.front();
    QEL_ASSERT(front.app->GetAppConfigUrl() == AppConfigUrl(manifestUrl).GetUrl());
    Dialog::Contents contents;
    contents.style = Dialog::Style::Informational;
    contents.title = "Remove Corvane application";
    contents.header = kHeader;
    contents.text = "Are you sure you want to remove this application? Proceeding will remove all of its existing "
                    "assets and shortcuts.";
    contents.buttons = {Dialog::Button::Yes, Dialog::Button::No};
    // With no UI the last argument serves as the answer, so the removal goes ahead as if
    // confirmed.
    Dialog::DialogManagerFactory::GetForContext()->ShowDialog(
        contents, [this](util::ValueOrError<Dialog::Result> result) { RemoveApplicationResponse(std::move(result)); },
        front.noUi ? Dialog::UiEnabled::No : Dialog::UiEnabled::Yes, Dialog::Result::Yes);
}

void RemoveAppManagerImpl::RemoveApplicationResponse(util::ValueOrError<Dialog::Result> result)
{
    QEL_ASSERT(OnMainThread());
    if (removals_queue_.empty()) {
        QEL_ASSERT(!removals_queue_.empty());
        return;
    }
    // A copy, not a reference: AfterRemovalDialog pops the entry, and the worker task and its
    // reply keep the application alive through copies of their own.
    const RemoveAppData front = removals_queue_.front();
    const std::wstring url = front.app->GetAppConfigUrl();
    if (result.has_error()) {
        QEL_LOG(ERROR, "REMOVE_APP") << GetAppLogPrefix(url) << result.get_error();
        // Nothing is deleted when the question could not be shown; AfterRemovalDialog keeps the
        // error for the batch and the queue moves on.
        AfterRemovalDialog(url, std::move(result));
        return;
    }
    if (result.get_value() == Dialog::Result::Yes) {
        const Dialog::Contents contents = OutcomeDialog("");
        delegator_->PostTaskWithReply<bool>([this, front] { return RemoveApp(front); },
            [this, front, contents](bool removed) { OnRemoveApp(front, contents, removed); });
        return;
    }
    // A No is not a failure. For a single declined removal batch_failure_ stays empty, so once
    // this dialog is closed without an error the controller is told of success.
    Dialog::DialogManagerFactory::GetForContext()->ShowDialog(
        OutcomeDialog("User decided to stop uninstall of app " + WideToUTF8(url) + "."),
        [this, url](util::ValueOrError<Dialog::Result> answer) { AfterRemovalDialog(url, std::move(answer)); },
        Dialog::UiEnabled::Yes, Dialog::Result::Ok);
}

bool RemoveAppManagerImpl::RemoveApp(const RemoveAppData& removeAppData) const
{
    QEL_ASSERT(!thread_id_checker_.IsOnThread());
    QEL_ASSERT(removeAppData.app);
    return removeAppData.app->Remove();
}

void RemoveAppManagerImpl::OnRemoveApp(const RemoveAppData& removeAppData, Dialog::Contents contents, bool removed)
{
    QEL_ASSERT(thread_id_checker_.IsOnThread());
    const std::wstring url = removeAppData.app->GetAppConfigUrl();
    if (removed) {
        app_registry_->NotifyAppUninstalled(url);
        contents.text = "Successfully uninstalled " + WideToUTF8(url) + ".";
    } else {
        contents.text = "Failed removing.";
        KeepFailure("Failed removing " + WideToUTF8(url));
    }
    // Called after a failed removal too, and before the outcome dialog is opened, while the entry
    // is still in the queue.
    removeAppData.controller->AfterRemoveApplication(removed, url);
    Dialog::DialogManagerFactory::GetForContext()->ShowDialog(
        contents,
        [this, url](util::ValueOrError<Dialog::Result> answer) { AfterRemovalDialog(url, std::move(answer)); },
        removeAppData.noUi ? Dialog::UiEnabled::No : Dialog::UiEnabled::Yes, Dialog::Result::Ok);
}

void RemoveAppManagerImpl::AfterRemovalDialog(
    const std::wstring& manifestUrl, util::ValueOrError<Dialog::Result> result)
{
    QEL_ASSERT(OnMainThread());
    if (removals_queue_.empty()) {
        QEL_ASSERT(!removals_queue_.empty());
        return;
    }
    // Copied before the pop, which destroys the entry; the copy carries the controller and the
    // application into the posted task.
    const RemoveAppData remove_app = removals_queue_.front();
    QEL_ASSERT(remove_app.app);
    QEL_ASSERT(remove_app.app->GetAppConfigUrl() == manifestUrl);
    removals_queue_.pop_front();
    app_registry_->RemoveApplication(manifestUrl);
    if (result.has_error()) {
        KeepFailure("Failed to display dialog: " + result.get_error());
    }
    Threading::ThreadedTaskDelegator::GetInstance()->PostTaskToMainThread(
        [this, remove_app] { RemoveApplicationIfNeeded(remove_app); });
}

void RemoveAppManagerImpl::RemoveApplicationIfNeeded(const RemoveAppData& removeAppData)
{
    QEL_ASSERT(OnMainThread());
    // The controller of the entry served last gets the result of the whole batch. Example: A fails
    // and B succeeds. After A the queue still holds B, so B's confirmation opens; after B it is
    // empty, and B's controller receives the error naming A. The failure is cleared before that
    // call, so a removal queued from within it starts a new batch without the old error.
    if (!removals_queue_.empty()) {
        ShowRemovalDialog(removals_queue_.front().app->GetAppConfigUrl());
        return;
    }
    util::VoidOrError outcome = util::Success();
    if (batch_failure_) {
        outcome = util::MakeError(*batch_failure_);
        batch_failure_.reset();
    }
    removeAppData.controller->UninstallationFinished(outcome);
}

void RemoveAppManagerImpl::KeepFailure(const std::string& error)
{
    // When a removal fails and its outcome dialog cannot be shown either, OnRemoveApp has stored
    // its error first and the dialog's error is dropped.
    if (!batch_failure_) {
        batch_failure_ = error;
    }
}

}  // namespace QEL
