/*
 * Puts a relay between each app listener and the listener manager, so that notifications can be
 * cut off at one point. A notification goes from the manager to a Relay, which enters the shared
 * gate, locks its weak pointer to the real listener, forwards the call and leaves the gate.
 * GatedAppListeners owns the relays in relays_ under its own mutex, and calls the manager with
 * that mutex released. All relays share one gate, so a single shut stops every listener of the
 * list.
 */
#include "customerui/session/AppListenerRelay.h"

#include <algorithm>
#include <new>

// The shut test and the count share one lock, so a call is either refused or already counted when
// shut looks at running_. Each true answer must be paired with one leave; after false, leave must
// not be called.
bool AppListenerGate::enter() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (shut_) return false;
  ++running_;
  return true;
}

void AppListenerGate::leave() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (--running_ == 0) idle_.notify_all();
}

// The flag is set before the wait, so running_ can then only fall. With two calls under way, the
// first leave takes it from 2 to 1 and the wait goes on; the second reaches 0 and wakes it.
void AppListenerGate::shut() {
  std::unique_lock<std::mutex> guard(mutex_);
  shut_ = true;
  idle_.wait(guard, [this] { return running_ == 0; });
}

class GatedAppListeners::Relay : public IUICustomerAppListener {
 public:
  // key_ is compared and not dereferenced. It still identifies the listener once target_ can no
  // longer be locked.
  Relay(std::shared_ptr<AppListenerGate> gate, const std::shared_ptr<IUICustomerAppListener>& target)
      : gate_(std::move(gate)), target_(target), key_(target.get()) {}

  bool relaysTo(const IUICustomerAppListener* listener) const { return key_ == listener; }
  // The listener this relay reaches, while it lives.
  bool reaches(const IUICustomerAppListener* listener) const { return key_ == listener && !target_.expired(); }
  bool expired() const { return target_.expired(); }

  ZTResult showEvent() override { return relay(&IUICustomerAppListener::showEvent); }
  ZTResult closeEvent() override { return relay(&IUICustomerAppListener::closeEvent); }
  ZTResult resetEvent() override { return relay(&IUICustomerAppListener::resetEvent); }
  ZTResult screenSharingRequestEvent(bool first) override {
    return relay(&IUICustomerAppListener::screenSharingRequestEvent, first);
  }
  ZTResult rebootRequestEvent(bool safeMode) override {
    return relay(&IUICustomerAppListener::rebootRequestEvent, safeMode);
  }
  ZTResult sendFileEvent() override { return relay(&IUICustomerAppListener::sendFileEvent); }
  ZTResult uiCommandEvent(const ZTContainer& command) override {
    return relay(&IUICustomerAppListener::uiCommandEvent, command);
  }
  ZTResult bannerEvent(bool show) override { return relay(&IUICustomerAppListener::bannerEvent, show); }

 private:
  template <class... P, class... A>
  ZTResult relay(ZTResult (IUICustomerAppListener::*op)(P...), const A&... values) {
    // A closed gate and a dead listener both answer eNoError, so the manager sees no failure from
    // a notification that reached nobody.
    if (!gate_->enter()) return ZTError::eNoError;
    ZTResult r = ZTError::eNoError;
    // The listener's last owner may let go meanwhile: it is then destroyed here, inside the gate.
    if (const std::shared_ptr<IUICustomerAppListener> target = target_.lock()) r = ((*target).*op)(values...);
    gate_->leave();
    return r;
  }

  std::shared_ptr<AppListenerGate> gate_;
  std::weak_ptr<IUICustomerAppListener> target_;
  const IUICustomerAppListener* key_;
};

GatedAppListeners::GatedAppListeners(const ZTString& name, std::shared_ptr<ZTDynamicThreadPool> executor)
    : gate_(std::make_shared<AppListenerGate>()), listeners_(name, std::move(executor)) {}

template <class Pred>
std::vector<std::shared_ptr<GatedAppListeners::Relay>> GatedAppListeners::takeLocked(Pred pred) {
  // These copies keep the relays alive after the erase, so callers can hand them to the manager
  // once the mutex is released.
  std::vector<std::shared_ptr<Relay>> taken;
  for (const std::shared_ptr<Relay>& r : relays_)
    if (pred(*r)) taken.push_back(r);
  relays_.erase(std::remove_if(relays_.begin(), relays_.end(), [&](const std::shared_ptr<Relay>& r) { return pred(*r); }),
                relays_.end());
  return taken;
}

ZTResult GatedAppListeners::registerListener(const std::shared_ptr<IUICustomerAppListener>& listener) {
  if (!listener) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::shared_ptr<Relay> relay(new (std::nothrow) Relay(gate_, listener));
  if (!relay) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  std::vector<std::shared_ptr<Relay>> gone;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (const std::shared_ptr<Relay>& r : relays_)
      if (r->reaches(listener.get())) return ztErrorAt(ZTError::eExists, ZT_HERE);
    // Relays of dead listeners are swept out on each registration. The duplicate test above
    // ignores them, so a new listener that happens to get a dead one's address is still accepted.
    gone = takeLocked([](const Relay& r) { return r.expired(); });
    relays_.push_back(relay);
  }
  for (const std::shared_ptr<Relay>& r : gone) listeners_.removeListener(r);
  // The relay is already in relays_ here, so a second registration of the same listener meanwhile
  // gets eExists. If the manager refuses it, the entry is taken out again by the relay's own
  // address.
  const ZTResult r = listeners_.registerListener(relay);
  if (r.isError()) {
    std::lock_guard<std::mutex> guard(mutex_);
    takeLocked([&](const Relay& each) { return &each == relay.get(); });
    return ztResultAt(r, ZT_HERE);
  }
  return r;
}

ZTResult GatedAppListeners::removeListener(const std::shared_ptr<IUICustomerAppListener>& listener) {
  if (!listener) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  std::vector<std::shared_ptr<Relay>> removed;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // The listener may be on its way out (its owner waits for its thread): it is named by its address.
    removed = takeLocked([&](const Relay& r) { return r.relaysTo(listener.get()); });
  }
  if (removed.empty()) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  ZTResult r = ZTError::eNoError;
  // More than one relay can match when an expired one carries the same address. The result is that
  // of the last removal.
  for (const std::shared_ptr<Relay>& relay : removed) r = listeners_.removeListener(relay);
  return r;
}
