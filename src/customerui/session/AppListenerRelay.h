// GatedAppListeners: the plug-in's app-listener list, whose notifications pass a gate that the
// plug-in shuts before it goes. The customer UI object calls back into the plug-in from these
// notifications, and a notification can still be queued or running on a listener worker when the
// plug-in is destroyed (the UI may have left on its own while a close was on its way). Shut, the
// gate lets no further notification through and waits for those under way.
//
// Each listener is reached through a relay that the list owns; the listener manager holds the
// relay as it would the listener (weakly), and the relay holds the listener weakly too.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "customerui/session/IUICustomerHost.h"
#include "processes/listeners/ListenersManagerBase.h"

class AppListenerGate {
 public:
  // False once shut; else the call is under way until leave.
  bool enter();
  void leave();
  // Lets nothing through any more and waits until no call is under way. Never from a call that
  // passed the gate.
  void shut();

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int32_t running_ = 0;
  bool shut_ = false;
};

class GatedAppListeners {
 public:
  GatedAppListeners(const ZTString& name, std::shared_ptr<ZTDynamicThreadPool> executor);

  // As the listener manager: 2021 for none, 2009 for a listener registered already.
  ZTResult registerListener(const std::shared_ptr<IUICustomerAppListener>& listener);
  // 2008 when the listener is not registered.
  ZTResult removeListener(const std::shared_ptr<IUICustomerAppListener>& listener);

  template <class... P, class... V>
  void notify(ZTResult (IUICustomerAppListener::*op)(P...), V&&... values) {
    listeners_.notify(op, std::forward<V>(values)...);
  }

  void shut() { gate_->shut(); }

 private:
  class Relay;
  // Under the mutex: removes and answers the relays that `pred` picks.
  template <class Pred>
  std::vector<std::shared_ptr<Relay>> takeLocked(Pred pred);

  std::shared_ptr<AppListenerGate> gate_;
  ListenersManagerBase<IUICustomerAppListener> listeners_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<Relay>> relays_;
};
