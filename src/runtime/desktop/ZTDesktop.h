// ZTDesktop: which desktop receives input, and moving the calling thread onto it or onto a named
// desktop. Here a session has the one "Default" desktop (pal/PalDesktop.h): it is always the input
// desktop and "Winlogon" cannot be opened, so switching to it fails with the Win32 error.
#pragma once

#include "pal/window/PalDesktop.h"
#include "runtime/core/ZTResult.h"

class ZTDesktop {
 public:
  // eYes when both desktops have the same name (ignoring case), else eNo.
  static ZTResult isSameDesktop(pal::DesktopHandle a, pal::DesktopHandle b);
  // Null: the input desktop. Affects the calling thread only, which must own no windows.
  static ZTResult setThreadDesktop(const char16_t* name);
  static ZTResult switchToInputDesktop();
  static ZTResult switchToWinlogonDesktop();
  // eBadHandle when no input desktop can be opened and no reason is given (a locked workstation).
  static ZTResult isInputDesktop(const char16_t* name);
  static ZTResult isWinlogonDesktopActive();
  static ZTResult isDefaultDesktopActive();
  // eNotImplemented on Windows Vista or later, which this platform reports.
  static ZTResult sendCtrlAltDel();
};
