#include "uilib/thread/CWin32ThreadContextSwitcher.h"

#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/text/PalErrorText.h"
#include "runtime/core/ZTLog.h"
#include "uilib/events/CNotificationSource.h"

namespace uilib {

namespace {

constexpr int32_t kObjectSlot = 0;  // the window's first extra bytes hold the object

}  // namespace

CWin32ThreadContextSwitcher::CWin32ThreadContextSwitcher()
    : className_(u"QEL.PQT.Switcher"), lock_(u"CWin32ThreadContextSwitcher::_lock") {}

CWin32ThreadContextSwitcher::~CWin32ThreadContextSwitcher() {
  const pal::WindowHandle window = window_.exchange(0);
  if (window && pal::isWindow(window)) {
    pal::setWindowLongPtr(window, kObjectSlot, 0);
    pal::destroyWindow(window);
  }
}

ZTResult CWin32ThreadContextSwitcher::create(ModuleInstance module) {
  (void)module;  // window classes belong to the process here
  pal::WindowClassInfo info;
  info.name = className_.c_str();
  info.procedure = &CWin32ThreadContextSwitcher::windowProc;
  info.windowExtraBytes = static_cast<int32_t>(sizeof(intptr_t));
  pal::registerClass(info);  // a second registration in the process is harmless
  pal::CreateWindowArgs args;
  args.exStyle = pal::win32::WS_EX_TOOLWINDOW_;
  args.className = className_.c_str();
  args.text = u"";
  args.style = pal::win32::WS_POPUP_;
  args.createParam = this;
  if (pal::createWindowEx(args)) return ZTError::eNoError;
  window_.store(0);
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"CWin32ContextSwitcher::init(%s) - Failed to create hwnd.",
        pal::systemErrorText(pal::lastError()));
  return ZTError::eUnexpected;
}

int64_t CWin32ThreadContextSwitcher::windowProc(pal::WindowHandle window, uint32_t message, uint64_t wParam,
                                                int64_t lParam) {
  if (message == pal::win32::WM_NCCREATE_) {
    auto* self = static_cast<CWin32ThreadContextSwitcher*>(reinterpret_cast<const pal::CreateWindowArgs*>(lParam)->createParam);
    pal::setWindowLongPtr(window, kObjectSlot, reinterpret_cast<intptr_t>(self));
  }
  auto* self = reinterpret_cast<CWin32ThreadContextSwitcher*>(pal::getWindowLongPtr(window, kObjectSlot));
  if (!self) return pal::defWindowProc(window, message, wParam, lParam);
  switch (message) {
    case pal::win32::WM_NCCREATE_:
    case pal::win32::WM_CREATE_:
      self->window_.store(window);
      break;
    case kDeliveryMessage:
      self->deliver(reinterpret_cast<CNotificationSource*>(lParam));
      return 0;
    default:
      break;
  }
  return pal::defWindowProc(window, message, wParam, lParam);
}

void CWin32ThreadContextSwitcher::reenable(CNotificationSource* event) {
  if (!cancelled_.erase(event)) return;
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Reenabling notifications for '%s'",
        event ? event->getName().c_str() : u"");
}

void CWin32ThreadContextSwitcher::post(CNotificationSource* event) {
  ZTGuard<ZTMutex> guard(&lock_);
  reenable(event);
  // Posting does not wait, so it may happen under the lock.
  if (const pal::WindowHandle window = window_.load())
    pal::postWindowMessage(window, kDeliveryMessage, 0, reinterpret_cast<intptr_t>(event));
}

void CWin32ThreadContextSwitcher::send(CNotificationSource* event) {
  {
    ZTGuard<ZTMutex> guard(&lock_);
    reenable(event);
  }
  if (const pal::WindowHandle window = window_.load())
    pal::sendMessage(window, kDeliveryMessage, 0, reinterpret_cast<intptr_t>(event));
}

void CWin32ThreadContextSwitcher::cancel(CNotificationSource* event) {
  ZTGuard<ZTMutex> guard(&lock_);
  cancelled_.insert(event);
}

void CWin32ThreadContextSwitcher::deliver(CNotificationSource* event) {
  bool cancelled;
  {
    ZTGuard<ZTMutex> guard(&lock_);
    cancelled = cancelled_.count(event) != 0;
  }
  if (!event || cancelled) return;
  const ZTResult result = event->fire();
  if (result.isError()) ztLogResultAt(ZTLogLevel::eWarning, result, ZT_HERE);
}

}  // namespace uilib
