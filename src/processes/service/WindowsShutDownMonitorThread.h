// WindowsShutDownMonitorThread: a thread with a hidden message window that hears the end of the
// session (WM_ENDSESSION: a log-off or a shut-down) and the logon notice (message 1025) that the
// service's "logon" mode posts from another process, and tells its listener.
//
// The window's class is kClassName, with "_Service" after it when the process runs as LocalSystem;
// the window is published under that name (PalWindowDirectory.h), so that a process of the same
// user finds it. The "logon" mode looks for the "_Service" name only.
//
// Threads: onMessage and the listener's calls run on the monitor thread; stop comes from any
// thread. A stop that comes before the window exists ends the thread once it has made it.
#pragma once

#include <cstdint>

#include "processes/service/IWindowsShutDownListener.h"
#include "runtime/core/ZTString.h"
#include "runtime/threads/ZTMessageWindow.h"
#include "runtime/threads/ZTThread.h"

class WindowsShutDownMonitorThread final : public ZTThread, public IMessageWindowListener {
 public:
  static constexpr const char16_t* kClassName = u"Tessaly Ondrel_1.6 Build 309_ShutDownMonitor";
  // WM_USER + 1.
  static constexpr uint32_t kLogonMessage = 1025;

  static ZTString windowClassName(bool localSystem);

  // `listener` may be null (then the messages are only logged); it must outlive the thread.
  WindowsShutDownMonitorThread(IWindowsShutDownListener* listener, bool localSystem);
  ~WindowsShutDownMonitorThread() override;
  WindowsShutDownMonitorThread(const WindowsShutDownMonitorThread&) = delete;
  WindowsShutDownMonitorThread& operator=(const WindowsShutDownMonitorThread&) = delete;

  // Posts WM_QUIT to the window; answers 2000.
  ZTResult stop() override;
  // Makes and publishes the window, runs its loop until WM_QUIT, destroys it; answers 2000.
  ZTResult run() override;

  ZTResult onCreate(pal::WindowHandle window) override;
  // WM_ENDSESSION answers 0 (handled); message 1025 and every other message 2018 (not handled).
  ZTResult onMessage(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
                     int64_t* result) override;
  // The window once made (0 before).
  pal::WindowHandle window() const { return window_.window(); }

 private:
  ZTMessageWindow window_;
  IWindowsShutDownListener* listener_;
  const ZTString className_;
};
