#include "runtime/desktop/ZTDesktop.h"

#include <string>

#include "pal/files/PalFiles.h"
#include "pal/base/PalLastError.h"
#include "pal/thread/PalThread.h"
#include "pal/wait/PalWait.h"
#include "pal/window/PalWindow.h"
#include "runtime/core/ZTLog.h"
#include "runtime/platform/ZTPlatform.h"
#include "runtime/core/ZTString.h"

namespace {

constexpr uint32_t kSwitchAccess = pal::file::GENERIC_WRITE_ | pal::win32::DESKTOP_READOBJECTS_ |
                                   pal::win32::DESKTOP_CREATEWINDOW_ | pal::win32::DESKTOP_CREATEMENU_ |
                                   pal::win32::DESKTOP_HOOKCONTROL_ | pal::win32::DESKTOP_JOURNALPLAYBACK_ |
                                   pal::win32::DESKTOP_WRITEOBJECTS_ | pal::win32::DESKTOP_SWITCHDESKTOP_;
constexpr uint32_t kWmHotkey = 0x0312;
constexpr int64_t kCtrlAltDelete = 0x002E0003;  // MOD_CONTROL | MOD_ALT, VK_DELETE
constexpr uint32_t kCtrlAltDelWaitMs = 2000;
constexpr const char16_t* kLockedText = u"OpenInputDesktop return NULL handle (probably the workstation is locked)";

ZTResult win32Error(const char16_t* method) {
  return ztResultFromWin32(method, static_cast<int32_t>(pal::lastError()));
}

// The input desktop, or the failure: a missing handle without a reason is a locked workstation.
ZTResult openInput(uint32_t access, pal::DesktopHandle& desktop) {
  desktop = pal::openInputDesktop(access);
  if (desktop) return ZTError::eNoError;
  if (pal::lastError() != 0) return ztResultAt(win32Error(u"OpenInputDesktop"), ZT_HERE);
  return ztErrorAt(ZTError::eBadHandle, kLockedText, ZT_HERE);
}

uint32_t ctrlAltDelThread(void*) {
  ZTResult r = ZTDesktop::switchToWinlogonDesktop();
  if (r.isError()) {
    ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
    return 1;
  }
  // HWND_BROADCAST: every top-level window.
  for (pal::WindowHandle w : pal::topLevelWindows()) pal::postWindowMessage(w, kWmHotkey, 0, kCtrlAltDelete);
  return 0;
}

}  // namespace

ZTResult ZTDesktop::isSameDesktop(pal::DesktopHandle a, pal::DesktopHandle b) {
  if (a == 0 || b == 0) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::u16string nameA, nameB;
  if (!pal::desktopName(a, nameA) || !pal::desktopName(b, nameB))
    return ztResultAt(win32Error(u"GetUserObjectInformation"), ZT_HERE);
  return ZTString(nameA.c_str()).compareNoCase(nameB.c_str()).getCode() == ZTStatus::eEqualTo ? ZTStatus::eYes
                                                                                               : ZTStatus::eNo;
}

ZTResult ZTDesktop::setThreadDesktop(const char16_t* name) {
  pal::DesktopHandle desktop = 0;
  if (name) {
    desktop = pal::openDesktop(name, false, kSwitchAccess);
    if (!desktop) return ztResultAt(win32Error(u"OpenDesktop"), ZT_HERE);
  } else {
    // Without a reason the Win32 form would read as success.
    ZTResult r = openInput(kSwitchAccess, desktop);
    if (r.isError()) return r;
  }
  ZTResult r = isSameDesktop(desktop, pal::threadDesktop());
  if (r.getCode() == ZTStatus::eNo) {
    r = pal::setThreadDesktop(desktop) ? ZTResult(ZTError::eNoError)
                                       : ztResultAt(win32Error(u"SetThreadDesktop"), ZT_HERE);
  } else if (!r.isError()) {
    r = ZTError::eNoError;
  }
  // Refused (and kept open) when the thread now uses it.
  pal::closeDesktop(desktop);
  return r;
}

ZTResult ZTDesktop::switchToInputDesktop() {
  ZTResult r = setThreadDesktop(nullptr);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTDesktop::switchToWinlogonDesktop() { return setThreadDesktop(u"Winlogon"); }

ZTResult ZTDesktop::isInputDesktop(const char16_t* name) {
  if (!name) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  pal::DesktopHandle desktop = 0;
  ZTResult r = openInput(pal::win32::DESKTOP_READOBJECTS_, desktop);
  if (r.isError()) return r;
  std::u16string inputName;
  if (!pal::desktopName(desktop, inputName)) {
    r = ztResultAt(win32Error(u"GetUserObjectInformation"), ZT_HERE);
  } else {
    r = ZTString(inputName.c_str()).compareNoCase(name).getCode() == ZTStatus::eEqualTo ? ZTStatus::eYes
                                                                                        : ZTStatus::eNo;
  }
  pal::closeDesktop(desktop);
  return r;
}

ZTResult ZTDesktop::isWinlogonDesktopActive() { return isInputDesktop(u"Winlogon"); }

ZTResult ZTDesktop::isDefaultDesktopActive() { return isInputDesktop(u"Default"); }

ZTResult ZTDesktop::sendCtrlAltDel() {
  if (ZTPlatform::isWindowsVista(true)) return ZTError::eNotImplemented;
  uint32_t threadId = 0;
  int error = 0;
  const pal::Handle thread = pal::createThread(&ctrlAltDelThread, nullptr, false, threadId, error);
  if (!thread) {
    pal::setLastError(pal::win32::ERROR_NOT_ENOUGH_MEMORY_);
    return ztResultAt(win32Error(u"CreateThread"), ZT_HERE);
  }
  ZTResult r = ZTError::eNoError;
  uint32_t exitCode = 0;
  if (pal::waitOne(thread, kCtrlAltDelWaitMs) != pal::win32::WAIT_OBJECT_0_)
    r = ZTError::eTimeout;
  else if (!pal::threadExitCode(thread, exitCode) || exitCode != 0)
    r = ZTError::eSomeError;
  pal::closeHandle(thread);
  return r;
}
