// The launcher's error messages by kind: a message dialog of its own template, or a title and a
// text shown in the launcher's message template. A text id without a text shows nothing.
#pragma once

#include <cstdint>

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

}  // namespace UICustomerLauncher
