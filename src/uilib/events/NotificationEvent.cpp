#include "uilib/events/NotificationEvent.h"

#include <new>

namespace uilib {

NotificationEvent::NotificationEvent(const ZTString& name) : CNotificationSource(name) {}

NotificationEvent::~NotificationEvent() {
  if (switcher_) switcher_->cancel(this);
  switcher_.reset();  // the last reference destroys the switcher's window
}

void NotificationEvent::initialize(void* context, ModuleInstance module) {
  context_ = context;
  switcher_.reset(new (std::nothrow) CWin32ThreadContextSwitcher);
  if (!switcher_) {
    ztLogResultAt(ZTLogLevel::eError, ZTResult(ZTError::eNoMemory), ZT_HERE);
    return;
  }
  switcher_->create(module);
}

ZTResult NotificationEvent::deliver(bool wait) {
  if (isSuspended() || !hasListeners()) return ZTError::eNoError;
  if (!switcher_) return CNotificationSource::fire();
  if (wait)
    switcher_->send(this);
  else
    switcher_->post(this);
  return ZTError::eNoError;
}

ZTResult NotificationEvent::fire() { return deliver(false); }

ZTResult NotificationEvent::fireAndWait() { return deliver(true); }

ZTResult NotificationEvent::addListener(std::shared_ptr<INotificationListener> listener) {
  return CNotificationSource::addListener(std::move(listener));
}

ZTResult NotificationEvent::removeListener(std::shared_ptr<INotificationListener> listener) {
  return CNotificationSource::removeListener(std::move(listener));
}

}  // namespace uilib
