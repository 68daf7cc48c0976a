// A window that receives messages on the thread that created it and hands them to listeners.
//
// The thread that calls create owns the window: it runs the message loop and destroys the window;
// any thread may post to it. The listener list is guarded by its mutex, held while listeners are
// called, so a listener must not add or remove listeners of the same window from inside a call.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "pal/window/PalWindow.h"
#include "runtime/sync/ZTMutex.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

class IMessageWindowListener {
 public:
  virtual ~IMessageWindowListener() = default;
  virtual ZTResult onCreate(pal::WindowHandle window) = 0;
  // eNoError: the listener handled the message and the window answers *result; any other code:
  // the message is not the listener's.
  virtual ZTResult onMessage(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
                             int64_t* result) = 0;
};

class ZTMessageWindow {
 public:
  ZTMessageWindow();
  virtual ~ZTMessageWindow() = default;
  ZTMessageWindow(const ZTMessageWindow&) = delete;
  ZTMessageWindow& operator=(const ZTMessageWindow&) = delete;

  // A window of class `className` on the calling thread; the Win32 error of "CreateWindowEx" when
  // a listener refuses it in onCreate.
  virtual ZTResult create(const ZTString& className);
  virtual ZTResult destroy();
  // Delivers the calling thread's messages until WM_QUIT.
  virtual ZTResult runMessageLoop();
  // Stores the window and asks every listener, stopping at the first failure.
  virtual ZTResult onCreate(pal::WindowHandle window);
  // Asks the listeners in order until one handles the message; ZTError::eNotImplemented if none.
  virtual ZTResult onMessage(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
                             int64_t* result);

  ZTResult postMessage(uint32_t message, uint64_t wParam, int64_t lParam);
  void setTopMost();
  void setIconId(int32_t iconId) { iconId_ = iconId; }
  void addListener(IMessageWindowListener* listener);
  void removeListener(IMessageWindowListener* listener);
  pal::WindowHandle window() const { return window_.load(); }

 private:
  static int64_t windowProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);

  std::atomic<pal::WindowHandle> window_{0};
  std::vector<IMessageWindowListener*> listeners_;
  ZTMutex listenerMutex_;
  int32_t iconId_ = -1;
  std::atomic<bool> topMost_{false};
};
