#pragma once

// Question dialogs and message boxes on the installed dialog presenter.
//
// Guarantees:
// - ShowPlatformDialog blocks its (worker) thread until the dialog is
//   answered; a dismissed dialog answers Cancel.
// - DismissPlatformDialog ends a dialog from any thread. A dismissal that
//   arrives after PreparePlatformDialog but before the dialog is on screen is
//   kept and ends the dialog as soon as it appears.
// - Message boxes return once "Ok" was pressed.

#include <string>

#include "Dialog/DialogTypes.h"
#include "Utils/Base/value_or_error.h"

namespace Dialog {

// Announces a dialog that a worker thread is about to show, so that a
// dismissal cannot overtake it.
void PreparePlatformDialog(DialogId id);
util::ValueOrError<Result> ShowPlatformDialog(DialogId id, const Contents& contents);
void DismissPlatformDialog(DialogId id);

void ShowInfoMessageBox(const std::wstring& message);
void ShowErrorMessageBox(const std::wstring& message);

}  // namespace Dialog
