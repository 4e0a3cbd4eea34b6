#pragma once

// The dialog service: question dialogs shown on worker threads and answered
// through a callback on the thread that built the service (the logic
// thread), which never blocks.
//
// Guarantees:
// - While the logic thread runs, every ShowDialog's callback is called
//   exactly once, with the answer or an error; a dismissed dialog answers
//   Cancel, so nothing is confirmed without the user.
// - A dialog is open (IsDialogShown) from ShowDialog until its callback.
// - Shutdown dismisses every open dialog.
// - Used only on the thread that built it; other threads are reported.

#include <functional>
#include <memory>

#include "Dialog/DialogTypes.h"
#include "Service/QelService.h"
#include "Service/ServiceFactory.h"
#include "Utils/Base/Singleton.h"
#include "Utils/Base/value_or_error.h"

namespace Dialog {

using ResultCallback = std::function<void(util::ValueOrError<Result>)>;

class DialogManager : public QelService {
public:
    void Shutdown() override = 0;
    // The callback must not be empty.
    virtual DialogId ShowDialog(
        const Contents& contents, ResultCallback callback, UiEnabled uiEnabled, Result defaultResult) = 0;
    virtual void DismissDialog(DialogId id) = 0;
    virtual bool IsDialogShown(DialogId id) = 0;
};

class DialogManagerFactory : public ServiceFactory {
public:
    static DialogManagerFactory* GetInstance();
    static DialogManager* GetForContext();

private:
    friend class Singleton<DialogManagerFactory>;
    DialogManagerFactory();

    std::unique_ptr<QelService> BuildServiceInstanceFor() const override;
};

}  // namespace Dialog
