#include "customerui/launcher/LauncherMessages.h"

namespace UICustomerLauncher {

namespace {
// The title of the kinds without a title text of their own.
constexpr uint32_t kFallbackTitle = 36804;
constexpr uint32_t kErrorTitle = 16038;
}  // namespace

LauncherErrorMessage launcherErrorMessage(int32_t kind, bool usByManagementProduct) {
  LauncherErrorMessage m;
  m.titleId = kind == 0 || kind == 1 || kind == 11 ? kErrorTitle : kFallbackTitle;
  switch (kind) {
    case 0: m.textId = 16039; break;
    case 1: m.textId = 16073; break;
    case 2: m.dialogId = 258; break;
    case 3: m.dialogId = 261; break;
    case 7: m.dialogId = 242; break;
    case 8: m.dialogId = 245; break;
    case 4:
    case 5: m.connectionError = kind; break;
    case 9: m.textId = 38169; break;
    case 10: m.textId = 38173; break;
    case 11: m.textId = usByManagementProduct ? 38196 : 38174; break;
    case 13: m.textId = 3192; break;
    case 14: m.textId = 3194; break;
    case 15:
      m.templateId = 16080;
      m.textId = 3195;
      m.logged = false;
      break;
    case 16:
      m.titleId = 16067;
      m.textId = 16068;
      break;
    default: break;  // resource 0: no text, nothing shown
  }
  return m;
}

}  // namespace UICustomerLauncher
