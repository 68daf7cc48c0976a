// IInstallerUi: what the installer shows. A progress dialog runs on a thread of its own so that it
// keeps answering while the installer works; message dialogs are modal on the installer's thread.
// consoleInstallerUi() writes the progress to standard error and asks its questions on the
// terminal (an answer other than "y" or "yes", and no terminal at all, is No); windowInstallerUi()
// shows the dialogs of the resource library. Nothing is created when the installer runs silent.
#pragma once

#include <cstdint>
#include <memory>

#include "pal/wait/PalHandle.h"
#include "runtime/core/ZTString.h"

// One progress dialog: a heading, a second line and a bar from 0 to 1000.
class IProgressDialog {
 public:
  virtual ~IProgressDialog() = default;
  // True when the dialog runs.
  virtual bool start() = 0;
  // Ends the dialog; it may be called before the dialog shows (the dialog then closes at once).
  virtual void close() = 0;
  virtual void setHeading(const ZTString& text) = 0;
  virtual void setText(const ZTString& text) = 0;
  // The position is the fraction times 1000, truncated; an unchanged position is not sent again.
  virtual void setProgress(double fraction) = 0;
  virtual int32_t position() const = 0;
  // Disables the Cancel button.
  virtual void disableCancel() = 0;
};

// The answers of message dialogs (Windows' numbers).
inline constexpr int32_t kDialogYes = 6;
inline constexpr int32_t kDialogOk = 1;

class IInstallerUi {
 public:
  virtual ~IInstallerUi() = default;
  // A dialog from template `templateId` (417 installation, 307 the wait while the product stops;
  // `cancelEvent`, when given, is set when the user cancels the wait). Null when it cannot be made.
  virtual std::unique_ptr<IProgressDialog> makeProgress(int32_t templateId, pal::Handle cancelEvent) = 0;
  // Message dialog `dialogId` with its text; the answer (kDialogYes for Yes).
  virtual int32_t showMessage(int32_t dialogId, const ZTString& caption, const ZTString& text) = 0;
};

std::shared_ptr<IInstallerUi> consoleInstallerUi();
// A message dialog that cannot be made falls back to the console form.
std::shared_ptr<IInstallerUi> windowInstallerUi();
// The window form when a display can be opened at the first dialog, else the console form.
std::shared_ptr<IInstallerUi> displayInstallerUi();
