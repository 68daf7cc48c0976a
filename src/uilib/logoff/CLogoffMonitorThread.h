// CLogoffMonitorThread: a thread with a hidden message window that hears WM_ENDSESSION, tells
// its handler whether the user logs off or the machine shuts down, and then holds the end of the
// session back until the process says it is ready (onProcessReadyToExit), for at most
// kReadyWaitMs.
//
// Threads: onMessage runs on the monitor thread, which is blocked while it holds the session
// back; setHandler, clearHandler, onProcessReadyToExit and stop come from any thread. The handler
// is held weakly: one that is gone is skipped, the wait for readiness still runs. A stop that
// comes before the window exists ends the thread as soon as it has made the window.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/sync/ZTEvent.h"
#include "runtime/sync/ZTMutex.h"
#include "runtime/threads/ZTMessageWindow.h"
#include "runtime/threads/ZTThread.h"
#include "uilib/logoff/ILogoffHandler.h"
#include "uilib/logoff/IProcessExitHandler.h"

class CLogoffMonitorThread : public ZTThread, public IMessageWindowListener, public IProcessExitHandler {
 public:
  static constexpr int32_t kReadyWaitMs = 30000;
  static constexpr int32_t kJoinMs = 5000;

  // `readyWaitMs`: how long a session end is held back without a ready signal.
  explicit CLogoffMonitorThread(int32_t readyWaitMs = kReadyWaitMs);
  // Stops the thread and joins it for up to kJoinMs (a failed join is logged as a warning).
  ~CLogoffMonitorThread() override;
  CLogoffMonitorThread(const CLogoffMonitorThread&) = delete;
  CLogoffMonitorThread& operator=(const CLogoffMonitorThread&) = delete;

  void setHandler(const std::shared_ptr<ILogoffHandler>& handler);
  void clearHandler();

  // Ends the message loop: stops the thread and posts WM_QUIT to its window; answers 2000.
  ZTResult stop() override;
  ZTResult run() override;

  ZTResult onCreate(pal::WindowHandle window) override;
  // WM_ENDSESSION is handled (result 0); any other message answers 2018 (not handled).
  ZTResult onMessage(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
                     int64_t* result) override;
  void onProcessReadyToExit() override;
  // The hidden window while the thread runs its loop, 0 otherwise.
  pal::WindowHandle window() const { return window_.window(); }

 private:
  ZTMessageWindow window_;
  ZTMutex mutex_;
  std::weak_ptr<ILogoffHandler> handler_;
  ZTEvent evProcessReadyToShutDown_;
  const int32_t readyWaitMs_;
};
