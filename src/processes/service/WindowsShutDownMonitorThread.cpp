#include "processes/service/WindowsShutDownMonitorThread.h"

#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiSession.h"
#include "pal/window/PalMessageQueue.h"
#include "pal/window/PalWindowDirectory.h"
#include "runtime/core/ZTLog.h"

namespace {
constexpr int32_t kMonitorJoinMs = 2000;
}  // namespace

ZTString WindowsShutDownMonitorThread::windowClassName(bool localSystem) {
  ZTString name(kClassName);
  if (localSystem) name.append(u"_Service");
  return name;
}

WindowsShutDownMonitorThread::WindowsShutDownMonitorThread(IWindowsShutDownListener* listener, bool localSystem)
    : ZTThread(u"WindowsShutDownMonitorThread", ZTComMode::eNone),
      listener_(listener),
      className_(windowClassName(localSystem)) {
  window_.addListener(this);
}

WindowsShutDownMonitorThread::~WindowsShutDownMonitorThread() {
  stop();
  const ZTResult joined = join(kMonitorJoinMs, false, false);
  if (joined.isError()) ztLogResultAt(ZTLogLevel::eWarning, joined, ZT_HERE);
  window_.removeListener(this);
}

ZTResult WindowsShutDownMonitorThread::stop() {
  ZTThread::stop();
  // Without a window yet, run sees the stop once it has made one.
  if (window_.window()) window_.postMessage(pal::win32::WM_QUIT_, 0, 0);
  return ZTError::eNoError;
}

ZTResult WindowsShutDownMonitorThread::run() {
  CFunctionTrace trace(u"WindowsShutDownMonitorThread::run()");
  const ZTResult created = window_.create(className_);
  if (created.isError()) {
    ztLogResultAt(ZTLogLevel::eError, created, ZT_HERE);
    return ZTError::eNoError;
  }
  // The "logon" mode runs in another process and finds the window by its class.
  if (!pal::publishWindow(window_.window(), className_.c_str()))
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - the window %s cannot be found by other processes (%u)",
          u"WindowsShutDownMonitorThread::run()", className_.c_str(), pal::lastError());
  if (!isStopping()) window_.runMessageLoop();
  pal::unpublishWindow(window_.window());
  window_.destroy();
  return ZTError::eNoError;
}

ZTResult WindowsShutDownMonitorThread::onCreate(pal::WindowHandle) { return ZTError::eNoError; }

ZTResult WindowsShutDownMonitorThread::onMessage(pal::WindowHandle, uint32_t message, uint64_t wParam, int64_t lParam,
                                                 int64_t* result) {
  if (message == kLogonMessage) {
    if (listener_) listener_->onLogon();
    return ZTError::eNotImplemented;
  }
  if (message != pal::win32::WM_ENDSESSION_) return ZTError::eNotImplemented;
  const bool logoff = (lParam & pal::win32::ENDSESSION_LOGOFF_) != 0;
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr,
        u"WM_ENDSESSION - Session %s being ended, %s (wParam = 0x%X, lParam = 0x%X)", wParam == 1 ? u"is" : u"is not",
        logoff ? u"logoff" : u"shutdown", static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam));
  if (listener_) {
    if (logoff)
      listener_->onLoggingOff();
    else
      listener_->onShuttingDown();
  }
  if (result) *result = 0;
  return ZTError::eNoError;
}
