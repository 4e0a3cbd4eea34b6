/*
 * Shows question dialogs and message boxes through the current presenter, and lets another thread
 * dismiss a question by its id. The registry ties an id to one presenter from
 * PreparePlatformDialog, or at the latest ShowPlatformDialog, until the answer, so a dismissal
 * reaches the presenter that shows the dialog. Message boxes have no id and bypass the registry,
 * so DismissPlatformDialog cannot end them.
 */
#include "Dialog/PlatformDialog.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Utils/Log/QelLog.h"
#include "platform/Dialog/DialogPresenter.h"

namespace Dialog {

namespace {

// The presenter of every dialog from its announcement until its answer. A
// dialog's thread can still be waiting for its answer when the process ends,
// so the registry is never destroyed.
struct OpenDialogs {
    // Guards presenters.
    std::mutex mutex;
    // Shared ownership lets a caller copy the pointer out, release the mutex and go on using the
    // presenter after the entry has been erased.
    std::map<DialogId, std::shared_ptr<Platform::DialogPresenter>> presenters;
};

OpenDialogs& Registry()
{
    static auto* const registry = new OpenDialogs;
    return *registry;
}

// Calling this twice for one id is fine: the second call returns the stored presenter, so a dialog
// is shown by the one chosen when it was announced, even if the current presenter has changed
// since. Indexing the map creates a null entry for a new id, which is then filled in.
std::shared_ptr<Platform::DialogPresenter> Register(DialogId id)
{
    OpenDialogs& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto& presenter = registry.presenters[id];
    if (!presenter) {
        presenter = Platform::DialogPresenter::Current();
    }
    return presenter;
}

void Unregister(DialogId id)
{
    OpenDialogs& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.presenters.erase(id);
}

Platform::DialogStyle ToPlatformStyle(Style style)
{
    switch (style) {
    case Style::Warning:
        return Platform::DialogStyle::Warning;
    case Style::Critical:
        return Platform::DialogStyle::Critical;
    case Style::Informational:
        return Platform::DialogStyle::Informational;
    }
    // Reached only by a value outside the enum, which falls back to the same style that Contents
    // starts with.
    return Platform::DialogStyle::Informational;
}

// The first button's response code; later buttons count up from it.
constexpr int kFirstButtonResponse = 1000;

}  // namespace

void PreparePlatformDialog(DialogId id)
{
    Register(id);
}

util::ValueOrError<Result> ShowPlatformDialog(DialogId id, const Contents& contents)
{
    if (contents.expander) {
        // The announcement has to be withdrawn on this path too, or the id would stay registered
        // for a dialog that never appears.
        Unregister(id);
        return util::MakeError("Expanded contents is not supported on macOS");
    }
    Platform::QuestionDialog dialog;
    dialog.id = id;
    dialog.style = ToPlatformStyle(contents.style);
    dialog.title = contents.title;
    dialog.header = contents.header;
    dialog.text = contents.text;
    // Runs parallel to dialog.buttons, so the index in the answer selects the result. The set
    // yields Yes before Cancel whatever order they were added in; with these two, answer 1 gives
    // Result::Cancel.
    std::vector<Result> results;
    for (Button button : contents.buttons) {
        dialog.buttons.push_back(ButtonToString(button));
        results.push_back(ButtonToResult(button));
    }

    const std::shared_ptr<Platform::DialogPresenter> presenter = Register(id);
    // Blocks until the dialog is answered. The registry mutex is not held here, otherwise
    // DismissPlatformDialog could not look up the presenter and end the wait.
    const Platform::QuestionAnswer answer = presenter->AskQuestion(dialog);
    Unregister(id);

    if (!answer) {
        return Result::Cancel;
    }
    if (*answer < results.size()) {
        return results[*answer];
    }
    // An index past the last button becomes an error: with two buttons, answer 2 is reported as
    // response 1002.
    return util::MakeError(
        "Dialog presentation failed with unexpected response: " + std::to_string(kFirstButtonResponse + *answer));
}

void DismissPlatformDialog(DialogId id)
{
    // The presenter is copied under the lock but called after its release, so the call does not
    // hold up other dialogs that register or unregister. The copy keeps the presenter alive if the
    // dialog is answered in between.
    std::shared_ptr<Platform::DialogPresenter> presenter;
    {
        OpenDialogs& registry = Registry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto found = registry.presenters.find(id);
        if (found != registry.presenters.end()) {
            presenter = found->second;
        }
    }
    if (!presenter) {
        QEL_LOG(WARNING, "DIALOG") << "[" << id << "] Request to dismiss unknown dialog ID ignored";
        return;
    }
    presenter->Dismiss(id);
}

void ShowInfoMessageBox(const std::wstring& message)
{
    Platform::DialogPresenter::Current()->ShowMessageBox(Platform::MessageBoxStyle::Info, Log::WideToLogText(message));
}

void ShowErrorMessageBox(const std::wstring& message)
{
    Platform::DialogPresenter::Current()->ShowMessageBox(Platform::MessageBoxStyle::Error, Log::WideToLogText(message));
}

}  // namespace Dialog
