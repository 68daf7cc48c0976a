#include "uilib/logoff/CLogoffMonitorThread.h"

#include "pal/gui/PalGuiSession.h"
#include "pal/objcall/PalComApartment.h"
#include "pal/window/PalMessageQueue.h"
#include "runtime/core/ZTLog.h"

CLogoffMonitorThread::CLogoffMonitorThread(int32_t readyWaitMs)
    : ZTThread(u"CLogoffMonitorThread", ZTComMode::eMultiThreaded),
      mutex_(u"CLogoffMonitorThread::_mutex"),
      evProcessReadyToShutDown_(u"CLogoffMonitorThread::_evProcessReadyToShutDown", 0),
      readyWaitMs_(readyWaitMs) {}

CLogoffMonitorThread::~CLogoffMonitorThread() {
  stop();
  const ZTResult joined = join(kJoinMs, true, true);
  if (joined.isError()) joined.log(ZTLogLevel::eWarning, u"%s - joining the monitor thread failed",
                                   u"CLogoffMonitorThread::~CLogoffMonitorThread()");
  clearHandler();
}

void CLogoffMonitorThread::setHandler(const std::shared_ptr<ILogoffHandler>& handler) {
  ZTGuard<ZTMutex> lock(&mutex_);
  handler_ = handler;
}

void CLogoffMonitorThread::clearHandler() {
  ZTGuard<ZTMutex> lock(&mutex_);
  handler_.reset();
}

ZTResult CLogoffMonitorThread::stop() {
  ZTThread::stop();
  // Without a window yet, run sees the stop once it has made one.
  if (window_.window()) window_.postMessage(pal::win32::WM_QUIT_, 0, 0);
  return ZTError::eNoError;
}

ZTResult CLogoffMonitorThread::run() {
  CFunctionTrace trace(u"%s", u"CLogoffMonitorThread::run");
  ZTString number;
  number.format(u"%u", pal::coGetCurrentProcess());
  ZTString name = threadName();
  name.append(number);
  const ZTResult created = window_.create(name);
  if (created.isError()) {
    ztLogResultAt(ZTLogLevel::eError, created, ZT_HERE);
    return created;
  }
  window_.addListener(this);
  if (!isStopping()) window_.runMessageLoop();
  window_.removeListener(this);
  window_.destroy();
  return ZTError::eNoError;
}

ZTResult CLogoffMonitorThread::onCreate(pal::WindowHandle) { return ZTError::eNoError; }

ZTResult CLogoffMonitorThread::onMessage(pal::WindowHandle, uint32_t message, uint64_t wParam, int64_t lParam,
                                         int64_t* result) {
  if (message != pal::win32::WM_ENDSESSION_) return ZTError::eNotImplemented;
  const bool logoff = (lParam & pal::win32::ENDSESSION_LOGOFF_) != 0;
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"WM_ENDSESSION - %s (wParam = 0x%X, lParam = 0x%X)",
        logoff ? u"logoff" : u"shutdown", static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam));
  std::shared_ptr<ILogoffHandler> handler;
  {
    ZTGuard<ZTMutex> lock(&mutex_);
    handler = handler_.lock();
  }
  if (handler) {
    if (logoff)
      handler->onLoggingOff();
    else
      handler->onShuttingDown();
  }
  const ZTResult ready = evProcessReadyToShutDown_.wait(readyWaitMs_);
  if (ready.isError()) ztLogResultAt(ZTLogLevel::eError, ready, ZT_HERE);
  if (result) *result = 0;
  return ZTError::eNoError;
}

void CLogoffMonitorThread::onProcessReadyToExit() { evProcessReadyToShutDown_.set(); }
