// Notification nets: how the single-threaded parts of a session wake each other. A net hands out
// targets named by 64-bit ids; notifying a target calls every listener of its net with the
// target's id and a 32-bit value, then forwards the value to the targets of other nets the net
// was linked to, so nets form chains (a channel's net, the heartbeat helper's, the scheduler's).
//
// A target holder may outlive the net or the target's removal: the target's link is cleared and
// notifying it does nothing. Listeners are not owned and must remove themselves before they go.
// Nets lock nothing: one session's nets are used by one thread at a time (its agent thread in a
// quantum, or an API call holding the session's service guard).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace comm::notify {

template <class Id>
class INotifyListener {
 public:
  virtual ~INotifyListener() = default;
  virtual void notify(Id target, int32_t value) = 0;
};

template <class Id>
class INotifyTarget {
 public:
  virtual ~INotifyTarget() = default;
  virtual void notify(Id target, int32_t value) = 0;
  void notify(int32_t value) { notify(Id{0}, value); }
  virtual void propagate(int32_t value) = 0;
};

template <class Id>
class NotifyTarget {
 public:
  NotifyTarget(Id id, INotifyTarget<Id>* net) : id_(id), net_(net) {}
  Id id() const { return id_; }
  bool isLinked() const { return net_ != nullptr; }
  void notify(int32_t value) {
    if (net_) net_->notify(id_, value);
  }
  void unlink() { net_ = nullptr; }

 private:
  Id id_;
  INotifyTarget<Id>* net_;
};

template <class Id>
class AbstractNet : public INotifyTarget<Id> {
 public:
  using Target = std::shared_ptr<NotifyTarget<Id>>;

  AbstractNet() = default;
  AbstractNet(const AbstractNet&) = delete;
  AbstractNet& operator=(const AbstractNet&) = delete;
  ~AbstractNet() override {
    for (auto& entry : targets_) entry.second->unlink();
  }

  Target createTarget() { return getTarget(++counter_); }
  Target getTarget(Id id) {
    auto at = lowerBound(id);
    if (at != targets_.end() && at->first == id) return at->second;
    auto target = std::make_shared<NotifyTarget<Id>>(id, this);
    targets_.insert(at, {id, target});
    return target;
  }
  void removeTarget(Id id) {
    auto at = lowerBound(id);
    if (at == targets_.end() || at->first != id) return;
    at->second->unlink();
    targets_.erase(at);
  }
  // A listener stands once, at the end of the list after its latest registration.
  void addListener(INotifyListener<Id>* listener) {
    removeListener(listener);
    listeners_.push_back(listener);
  }
  void removeListener(INotifyListener<Id>* listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
  }
  using INotifyTarget<Id>::notify;
  void notify(Id target, int32_t value) override {
    // A copy: a listener may register or remove listeners while it is called.
    const std::vector<INotifyListener<Id>*> listeners = listeners_;
    for (INotifyListener<Id>* listener : listeners) listener->notify(target, value);
    this->propagate(value);
  }
  void propagate(int32_t) override {}
  size_t targetCount() const { return targets_.size(); }

 private:
  typename std::vector<std::pair<Id, Target>>::iterator lowerBound(Id id) {
    return std::lower_bound(targets_.begin(), targets_.end(), id,
                            [](const std::pair<Id, Target>& e, Id value) { return e.first < value; });
  }
  Id counter_ = 0;
  std::vector<std::pair<Id, Target>> targets_;  // sorted by id
  std::vector<INotifyListener<Id>*> listeners_;
};

template <class Id>
class NotifyNet : public AbstractNet<Id> {
 public:
  using typename AbstractNet<Id>::Target;
  void addForward(const Target& target) {
    if (!target || std::find(forwards_.begin(), forwards_.end(), target) != forwards_.end()) return;
    forwards_.push_back(target);
  }
  void propagate(int32_t value) override {
    if (forwards_.empty()) return;
    const std::vector<Target> forwards = forwards_;
    for (const Target& target : forwards) target->notify(value);
    forwards_.erase(std::remove_if(forwards_.begin(), forwards_.end(), [](const Target& t) { return !t->isLinked(); }),
                    forwards_.end());
  }
  size_t forwardCount() const { return forwards_.size(); }

 private:
  std::vector<Target> forwards_;
};

// Records what a net notified: the ids (or, for id 0, a flag) and the values.
template <class Id>
class NotificationRecorder : public INotifyListener<Id> {
 public:
  explicit NotificationRecorder(AbstractNet<Id>& net) : net_(net) { net_.addListener(this); }
  ~NotificationRecorder() override { net_.removeListener(this); }
  NotificationRecorder(const NotificationRecorder&) = delete;
  NotificationRecorder& operator=(const NotificationRecorder&) = delete;
  void notify(Id target, int32_t value) override {
    if (target == Id{0})
      all_ = true;
    else
      ids_.insert(target);
    values_.insert(value);
  }
  bool isNotified() const { return all_ || !ids_.empty(); }
  bool allNotified() const { return all_; }
  const std::set<Id>& ids() const { return ids_; }
  const std::set<int32_t>& values() const { return values_; }
  void clear() {
    all_ = false;
    ids_.clear();
    values_.clear();
  }

 private:
  AbstractNet<Id>& net_;
  bool all_ = false;
  std::set<Id> ids_;
  std::set<int32_t> values_;
};

}  // namespace comm::notify
