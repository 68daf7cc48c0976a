#include "runtime/threads/ZTMessageWindow.h"

#include <algorithm>

#include "pal/base/PalLastError.h"
#include "pal/window/PalMessageQueue.h"

ZTMessageWindow::ZTMessageWindow() : listenerMutex_(u"ZTMessageWindow::_mxListeners") {}

int64_t ZTMessageWindow::windowProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  if (message == pal::win32::WM_CREATE_) {
    auto* self = reinterpret_cast<ZTMessageWindow*>(static_cast<intptr_t>(lParam));
    pal::setWindowUserData(window, reinterpret_cast<intptr_t>(self));
    if (!self) return 0;
    const ZTResult r = self->onCreate(window);
    if (r.isError()) {
      r.log(ZTLogLevel::eError, u"%s - encountered error in initialization", u"ZTMessageWindow::wndProc()");
      return -1;
    }
    return 0;
  }
  if (auto* self = reinterpret_cast<ZTMessageWindow*>(pal::windowUserData(window))) {
    int64_t result = 0;
    if (self->onMessage(window, message, wParam, lParam, &result).getCode() == ZTError::eNoError) return result;
  }
  return pal::defWindowProc(window, message, wParam, lParam);
}

ZTResult ZTMessageWindow::create(const ZTString& className) {
  if (className.empty()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  // The class may be registered already.
  pal::registerWindowClass(className.c_str(), &ZTMessageWindow::windowProc, iconId_);
  uint32_t exStyle = pal::win32::WS_EX_TOOLWINDOW_;
  if (topMost_.load()) exStyle |= pal::win32::WS_EX_TOPMOST_;
  const pal::WindowHandle window = pal::createWindow(className.c_str(), exStyle, pal::win32::WS_POPUP_, this);
  if (!window) {
    const auto error = static_cast<int32_t>(pal::lastError());
    // onCreate stored the refused window.
    window_.store(0);
    return ztResultFromWin32(u"CreateWindowEx", error);
  }
  pal::showWindow(window, pal::win32::SW_SHOW_);
  return ZTError::eNoError;
}

ZTResult ZTMessageWindow::destroy() {
  const pal::WindowHandle window = window_.load();
  if (!window) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (!pal::destroyWindow(window))
    return ztResultFromWin32(u"DestroyWindow", static_cast<int32_t>(pal::lastError()));
  return ZTError::eNoError;
}

ZTResult ZTMessageWindow::runMessageLoop() {
  if (!window_.load()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  pal::Message m;
  while (pal::getMessage(m)) pal::dispatchMessage(m);
  return ZTError::eNoError;
}

ZTResult ZTMessageWindow::onCreate(pal::WindowHandle window) {
  window_.store(window);
  ZTGuard<ZTMutex> g(&listenerMutex_);
  for (IMessageWindowListener* listener : listeners_) {
    ZTResult r = listener->onCreate(window);
    if (r.isError()) return r;
  }
  return ZTError::eNoError;
}

ZTResult ZTMessageWindow::onMessage(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
                                    int64_t* result) {
  ZTResult answer = ZTError::eNotImplemented;
  ZTGuard<ZTMutex> g(&listenerMutex_);
  for (IMessageWindowListener* listener : listeners_) {
    answer = listener->onMessage(window, message, wParam, lParam, result);
    if (answer.getCode() == ZTError::eNoError) break;
  }
  return answer;
}

ZTResult ZTMessageWindow::postMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
  const pal::WindowHandle window = window_.load();
  if (!window) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  pal::postWindowMessage(window, message, wParam, lParam);
  return ZTError::eNoError;
}

void ZTMessageWindow::setTopMost() {
  topMost_.store(true);
  if (const pal::WindowHandle window = window_.load()) pal::setWindowTopMost(window, true);
}

void ZTMessageWindow::addListener(IMessageWindowListener* listener) {
  if (!listener) return;
  ZTGuard<ZTMutex> g(&listenerMutex_);
  listeners_.push_back(listener);
}

void ZTMessageWindow::removeListener(IMessageWindowListener* listener) {
  ZTGuard<ZTMutex> g(&listenerMutex_);
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}
