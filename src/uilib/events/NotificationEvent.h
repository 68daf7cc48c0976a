// NotificationEvent: a named event of the customer UI whose listeners run on the UI thread.
//
// Once initialised on the UI thread, an event fired on any thread reaches its listeners there,
// through a switcher of its own; one never initialised calls them on the firing thread.
// Destroying the event drops its deliveries that are still queued.
#pragma once

#include <memory>

#include "uilib/events/CNotificationSource.h"
#include "uilib/events/INotificationSource.h"
#include "uilib/thread/CWin32ThreadContextSwitcher.h"

namespace uilib {

class NotificationEvent : public CNotificationSource, public INotificationSource {
 public:
  explicit NotificationEvent(const ZTString& name);
  ~NotificationEvent() override;

  virtual void* getContext() const { return context_; }
  // 2000 at once when suspended or without listeners; else a queued delivery on the UI thread
  // (2000), or without a switcher the listeners' answer on this thread.
  virtual ZTResult fire();
  // As fire, but returns only after the listeners have run on the UI thread.
  ZTResult fireAndWait();

  // On the UI thread: binds the event to it.
  void initialize(void* context, ModuleInstance module);

  void* getEventObject() override { return context_; }
  ZTResult addListener(std::shared_ptr<INotificationListener> listener) override;
  ZTResult removeListener(std::shared_ptr<INotificationListener> listener) override;

 private:
  ZTResult deliver(bool wait);

  std::shared_ptr<CWin32ThreadContextSwitcher> switcher_;
  void* context_ = nullptr;
};

}  // namespace uilib
