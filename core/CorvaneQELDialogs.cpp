/*
 * Decides where dialogs go. A desktop presenter is installed if "--no-ui" is absent, a display is
 * named and the presenter starts; otherwise none is installed here and the log gives the reason.
 */
#include "CorvaneQEL.h"

#include <memory>

#include "Utils/CommandLine/CommandLineInfo.h"
#include "Utils/Log/QelLog.h"
#include "platform/App/PlatformApp.h"
#include "platform/Dialog/GtkDialogPresenter.h"

void CorvaneQEL::ChooseDialogPresenter(const CommandLineInfo& commandLine)
{
    const char* headlessReason = nullptr;
    if (commandLine.HasNoUi()) {
        QEL_LOG(INFO, "GENERAL") << "Dialogs are written to standard error (--no-ui), but the boxes --no-ui leaves "
                                    "out are shown nowhere: the log and the exit status tell a failure";
        return;
    }
    if (!Platform::GtkDialogPresenter::DisplayNamed()) {
        headlessReason = "no display";
    } else {
        std::shared_ptr<Platform::DialogPresenter> presenter;
        // The presenter is handed back through a captured local that is read right after this
        // call, so the lambda must have run by the time the call returns.
        Platform::PlatformApp::PerformOnUiThread([&presenter] { presenter = Platform::GtkDialogPresenter::Start(); });
        if (presenter) {
            Platform::DialogPresenter::Install(presenter);
            QEL_LOG(INFO, "GENERAL") << "Dialogs are shown on the desktop";
            return;
        }
        headlessReason = "the display could not be opened";
    }
    QEL_LOG(INFO, "GENERAL") << "Dialogs are written to standard error (" << headlessReason << ")";
}
