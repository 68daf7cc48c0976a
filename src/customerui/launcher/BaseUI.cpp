#include "customerui/launcher/BaseUI.h"

#include "customerui/launcher/AuthenticationDialog.h"

#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/window/PalMessageQueue.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTResultCodes.h"
#include "uilib/dialog/CDialog.h"
#include "uilib/dialog/CMessageDialog.h"

namespace UICustomerLauncher {

namespace {
constexpr uint32_t kConnectTimeoutMs = 30000;
constexpr int32_t kBadCertificateDialog = 258;
constexpr int32_t kCertificateExpiredDialog = 261;
}  // namespace

BaseUI::BaseUI() : lock_(u"BaseUI"), authentication_(std::make_shared<CAuthenticationServiceAdapter>()) {
  showMessage_ = [](pal::WindowHandle owner, int32_t templateId) {
    uilib::CMessageDialog::show(owner, templateId, 0, true, 4);
  };
}

BaseUI::~BaseUI() = default;

ZTResult BaseUI::onInitialize(pal::WindowHandle window) {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"UICustomerLauncher::BaseUI::onInitialize()");
  title_ = resourceText(193);
  authentication_->prepare(window, title_);
  // Without the network services the launcher still comes up; only the proxy prompt is missing.
  const ZTResult r = CAuthenticationServiceAdapter::registerWithNetwork(authentication_);
  if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
  return ZTError::eNoError;
}

bool BaseUI::create() {
  window_.addListener(this);
  return !window_.create(u"tvq_Launcher_Base_Window").isError();
}

bool BaseUI::run() {
  if (!window_.window()) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"BaseUI::run() - _window has not been created");
    return false;
  }
  setRunning(true);
  pal::Message message;
  while (pal::getMessage(message)) {
    if (uilib::CDialog::isDialogMessage(message, false)) continue;
    pal::dispatchMessage(message);
  }
  (void)window_.destroy();
  setRunning(false);
  setState(kClosing, false);
  uilib::CDialog::closeAllOfThread();
  return true;
}

bool BaseUI::isRunning() {
  ZTGuard<ZTMutex> guard(&lock_);
  return running_;
}

void BaseUI::setRunning(bool running) {
  ZTGuard<ZTMutex> guard(&lock_);
  running_ = running;
}

bool BaseUI::quit() {
  if (const pal::WindowHandle w = window_.window()) pal::postWindowMessage(w, pal::win32::WM_CLOSE_, 0, 1);
  return true;
}

ZTResult BaseUI::handleUICommand(int32_t command, uint64_t a, int64_t b) {
  switch (command) {
    case 29:
      window_.postMessage(kConnectionStarted, 0, 0);
      return ZTError::eNoError;
    case 30:
      window_.postMessage(kConnectionNotice, 0, 0);
      return ZTError::eNoError;
    case 31:
      window_.postMessage(kConnectionEnded, a, b);
      return ZTError::eNoError;
    case 32:
      window_.postMessage(kConnecting, a, 0);
      return ZTError::eNoError;
    default:
      return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  }
}

void BaseUI::setState(int32_t state, bool force) {
  {
    ZTGuard<ZTMutex> guard(&lock_);
    state_ = state;
  }
  notifyStateChanged(force);
}

int32_t BaseUI::getState() {
  ZTGuard<ZTMutex> guard(&lock_);
  return state_;
}

void BaseUI::setInSession(bool inSession) {
  {
    ZTGuard<ZTMutex> guard(&lock_);
    if (inSession_ == inSession) return;
    inSession_ = inSession;
    sessionData_ = ZTContainer();
  }
  if (inSession) setState(kOnline, true);
}

bool BaseUI::inSession() {
  ZTGuard<ZTMutex> guard(&lock_);
  return inSession_;
}

void BaseUI::setBusy(bool busy) {
  ZTGuard<ZTMutex> guard(&lock_);
  busy_ = busy;
}

bool BaseUI::busy() {
  ZTGuard<ZTMutex> guard(&lock_);
  return busy_;
}

ZTString BaseUI::getStatusText() {
  ZTGuard<ZTMutex> guard(&lock_);
  return statusText_;
}

void BaseUI::setStatusText(const ZTString& text) {
  {
    ZTGuard<ZTMutex> guard(&lock_);
    statusText_ = text;
  }
  notifyStateChanged(false);
}

void BaseUI::notifyStateChanged(bool force) { window_.postMessage(kStateChanged, force ? 1 : 0, 0); }

void BaseUI::notifyRefresh() { window_.postMessage(kRefresh, 0, 0); }

bool BaseUI::hasDialogs() { return uilib::CDialog::hasDialogs(); }

bool BaseUI::onClose(bool) { return true; }

void BaseUI::onShutdown() {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"UICustomerLauncher::BaseUI::onShutdown()");
  authentication_->cancel();
  CAuthenticationServiceAdapter::unregisterFromNetwork();
  if (const pal::WindowHandle w = window_.window()) pal::sendMessage(w, pal::win32::WM_CANCELMODE_, 0, 0);
  setState(kClosing, false);
  uilib::CDialog::closeAllOfThread();
}

void BaseUI::onTimer(uint64_t timerId) {
  if (timerId == kConnectTimer) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"Connection has not yet been established within %d seconds",
          int32_t(kConnectTimeoutMs / 1000));
    connectTimedOut_ = true;
  }
  pal::killTimer(window_.window(), timerId);
}

ZTResult BaseUI::onConnectionStarted() {
  if (getState() == kClosing) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - attempting to create a new connection while closing",
          u"UICustomerLauncher::BaseUI::onConnectionStarted()");
    return ztErrorAt(ZTError::eBadStatus, ZT_HERE);
  }
  handleUICommand(32, 1, 0);
  pal::setTimer(window_.window(), kConnectTimer, kConnectTimeoutMs);
  return ZTError::eNoError;
}

ZTResult BaseUI::onConnectionNotice() {
  connectionNoticed_ = true;
  return ZTError::eNoError;
}

ZTResult BaseUI::onConnectionEnded(int32_t code, bool) {
  pal::killTimer(window_.window(), kConnectTimer);
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s called", u"UICustomerLauncher::BaseUI::onConnectionEnded()");
  if (code == ZTError::eNoError) return ZTError::eNoError;
  if (code == ZTSecurityError::eBadCertificate) showMessage_(window_.window(), kBadCertificateDialog);
  if (code == ZTSecurityError::eCertificateExpired) showMessage_(window_.window(), kCertificateExpiredDialog);
  quit();
  return ZTError::eNoError;
}

ZTResult BaseUI::onMessage(pal::WindowHandle, uint32_t message, uint64_t wParam, int64_t lParam, int64_t* result) {
  ZTResult r = ZTError::eNoError;
  switch (message) {
    case pal::win32::WM_DESTROY_:
      ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"BaseUI::wndProc() - window destroyed, posting quit");
      pal::postQuit(0);
      return ZTError::eNoError;
    case pal::win32::WM_CLOSE_:
      if (!onClose(lParam != 0)) {
        if (result) *result = 0;
        return ZTError::eNoError;
      }
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - WM_CLOSE handler - shutting down", u"BaseUI::wndProc()");
      onShutdown();
      return ZTError::eNotImplemented;
    case pal::win32::WM_TIMER_:
      onTimer(wParam);
      return ZTError::eNoError;
    case kRefresh:
    case kRefresh + 1:
      return ZTError::eNoError;
    case kConnectionStarted:
      r = onConnectionStarted();
      break;
    case kConnectionEnded:
      r = onConnectionEnded(int32_t(wParam), lParam != 0);
      break;
    case kConnectionNotice:
      r = onConnectionNotice();
      break;
    default:
      return ZTError::eNotImplemented;
  }
  if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
  return ZTError::eNoError;
}

}  // namespace UICustomerLauncher
