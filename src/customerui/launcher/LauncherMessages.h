// The launcher's error messages by kind: a message dialog of its own template, or a title and a
// text shown in the launcher's message template. A text id without a text shows nothing. And the
// one-button message of the information kinds that have no balloon.
#pragma once

#include <cstdint>

#include "runtime/core/ZTString.h"
#include "uilib/dialog/CDialog.h"

namespace UICustomerLauncher {

struct LauncherErrorMessage {
  int32_t dialogId = 0;  // a message dialog with its own texts, when not 0
  int32_t templateId = 16071;
  uint32_t titleId = 0;
  uint32_t textId = 0;
  int32_t icon = 4;  // the message dialog's icon kind
  bool logged = true;
  // 4 "failed" and 5 "aborted": the connection-error dialog's kinds.
  int32_t connectionError = 0;
};

LauncherErrorMessage launcherErrorMessage(int32_t kind, bool usByManagementProduct);

// A title and a text with one button: OK stands where Cancel would and Cancel stays hidden. With
// the focus flag, a short timer moves the focus to control 2 once the dialog is up. Any button
// ends it with its id.
class OneButtonMessage : public uilib::CDialog {
 public:
  static constexpr int32_t kTemplate = 426;
  static constexpr int32_t kTextControl = 2105;
  static constexpr uint64_t kFocusTimer = 426;
  static constexpr uint32_t kFocusDelayMs = 20;

  OneButtonMessage(bool captionOption, const ZTString& title, const ZTString& text, bool focus);
  bool onInitialize() override;
  bool onCommand(uint32_t code, int32_t id, pal::WindowHandle control) override;
  bool onTimer(uint64_t timerId) override;

 private:
  ZTString title_;
  ZTString text_;
  bool focus_;
};

}  // namespace UICustomerLauncher
