#pragma once

// The presenter of a desktop session: every dialog is a GTK window on the
// display.
//
// Guarantees, beyond those of DialogPresenter:
// - The windows live on the thread that started the presenter (the GTK
//   thread), whose loop is GLib's; a caller on another thread blocks until
//   the window is answered, a caller on the GTK thread waits in a nested
//   loop that goes on performing that thread's work.
// - A question shows its title, header, text, the icon of its style and its
//   buttons in order; the first button is the default (Return presses it);
//   Escape or closing the window dismisses it. It is modal, and wide enough
//   for a title bar to show its whole title.
// - A message box shows the message with one "Ok" button and returns when
//   it was pressed or the window was closed; it is as wide as a question.
// - The download window shows its title, a bar that follows the bytes
//   received (a moving bar when the total is unknown), the bytes as text and,
//   once a cancel handler is set, a Cancel button. Closing the window (its
//   close button, or the window manager's close key such as Alt+F4) and
//   Escape act as that button. The window goes when its progress object
//   goes.
// - GTK and the libraries under it are mapped into the process only by a
//   Start that found a display named: they live in a library of their own
//   (kLibrary, in the program bundle's Contents/Frameworks) that Start
//   opens.

#include <memory>
#include <string>

#include "platform/Dialog/DialogPresenter.h"

namespace Platform {

class GtkDialogPresenter : public DialogPresenter {
public:
    // Debug builds: the absolute path of a file to which the download window
    // appends what it shows, one line each: "open <title>", "bar <received>
    // <total>" (total "-" when unknown), then "close".
    static constexpr const char* kDownloadRecordTestVariable = "QEL_TEST_DOWNLOAD_RECORD";
    // The file name of the library that holds the presenter.
    static constexpr const char* kLibrary = "libqel_gtk_dialogs.so";

    // Whether the environment names a display (DISPLAY or WAYLAND_DISPLAY).
    static bool DisplayNamed();
    // Starts GTK on the calling thread and makes GLib's loop that thread's
    // one loop (its RunLoop::Run turns it); null when no display is named or
    // GTK cannot open it, or when the library cannot be opened (said on
    // standard error). The calling thread must then run its RunLoop.
    static std::shared_ptr<GtkDialogPresenter> Start();

    void ShowMessageBox(MessageBoxStyle style, const std::string& message) override;
    std::unique_ptr<DownloadProgress> ShowDownloadProgress(const std::string& title) override;

protected:
    QuestionAnswer PresentQuestion(const QuestionDialog& dialog, std::stop_token dismissal) override;

private:
    friend struct GtkDialogPresenterLibrary;
    class Progress;

    GtkDialogPresenter() = default;
};

}  // namespace Platform
