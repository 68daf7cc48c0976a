#include "runtime/core/ZTLog.h"
#include "screenshare/channels/ChannelLog.h"
#include "screenshare/host/CDlgRecognizer.h"

namespace {

void detecting(const char16_t* what) { ztLog(ZTLogLevel::eInfo, nullptr, channels::kLogCategory, u"%s", what); }

}  // namespace

// Tries the recognizers in the order the logon screens follow one another: a message, the
// Ctrl+Alt+Del screen, a message after it, a shut-down dialog, then the logon dialogs.
ZTResult ZTLogonDesktop::injectPassword(const ZTString& domain, const ZTString& user, const ZTString& password) {
  bool matched = false;
  const auto attempt = [&](CDlgRecognizer&& recognizer) -> ZTResult {
    matched = recognizer.match();
    if (!matched) return ZTError::eNoError;
    ZTResult r = recognizer.runProceed(domain, user, password);
    return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  };
  detecting(u"Detecting message dialog template");
  ZTResult r = attempt(MessageDlgRecognizer(windows_));
  if (r.isError()) return r;
  detecting(u"Detecting CtrlAltDel dialog template");
  if ((r = attempt(CtrlAltDelDlgRecognizer(windows_))).isError()) return r;
  detecting(u"Detecting message dialog template");
  if ((r = attempt(MessageDlgRecognizer(windows_))).isError()) return r;
  detecting(u"Detecting shutdown dialog template");
  if ((r = attempt(WinShutdownDlgRecognizer(windows_))).isError()) return r;
  detecting(u"Detecting logon dialog template");
  r = attempt(WinLogonDlgRecognizer(windows_));
  if (matched) return r;
  detecting(u"Detecting ScriptLogic login dialog template");
  r = attempt(ScriptLogicLoginDlgRecognizer(windows_));
  if (matched) return r;
  detecting(u"Detecting FUS dialog template");
  r = attempt(FUSDlgRecognizer(windows_));
  if (matched) return r.isError() ? r : ztErrorAt(ZTError::eIncomplete, ZT_HERE);
  detecting(u"Detecting generic logon dialog template");
  r = attempt(GenericLogonDlgRecognizer(windows_));
  if (matched) return r;
  ztLog(ZTLogLevel::eError, nullptr, channels::kLogCategory, u"Unknown dialog template - injecting only the password...");
  detecting(u"Detecting default password dialog template");
  r = attempt(DefaultPasswordDlgRecognizer(windows_));
  if (matched) return r.isError() ? r : ztErrorAt(ZTError::eIncomplete, ZT_HERE);
  return ztErrorAt(ZTError::eUnexpected, u"Unknown dialog template. Password window doesn't exist.", ZT_HERE);
}

ZTResult ZTLogonDesktop::isLogonDialogShown() {
  const bool shown = WinLogonDlgRecognizer(windows_).match() || FUSDlgRecognizer(windows_).match() ||
                     GenericLogonDlgRecognizer(windows_).match() || DefaultPasswordDlgRecognizer(windows_).match();
  return shown ? ZTStatus::eYes : ZTStatus::eNo;
}

ZTResult ZTLogonDesktop::isWelcomeScreenShown() {
  return WelcomeScreenRecognizer(windows_).match() ? ZTStatus::eYes : ZTStatus::eNo;
}
