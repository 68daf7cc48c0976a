// Objects that notify listeners, and the listeners they notify.
#pragma once

#include <memory>

#include "runtime/core/ZTResult.h"

namespace uilib {

class INotificationListener {
 public:
  virtual ~INotificationListener() = default;
  // Called with the source's event object; a failure is merged into what the firing answers.
  virtual ZTResult onNotification(void* event) = 0;
  // Whether the two call the same thing. Sources find a listener to remove with this, so a
  // freshly made listener for the same target removes the one added before.
  virtual bool equals(const INotificationListener& other) const { return this == &other; }
};

// A listener that calls a member function of an object; two are equal when they hold the same
// object and the same member function.
template <class T>
class ZTMemberListener : public INotificationListener {
 public:
  using Member = ZTResult (T::*)(void* event);
  ZTMemberListener(T* object, Member member) : object_(object), member_(member) {}
  ZTResult onNotification(void* event) override { return (object_->*member_)(event); }
  bool equals(const INotificationListener& other) const override {
    const auto* same = dynamic_cast<const ZTMemberListener*>(&other);
    return same && same->object_ == object_ && same->member_ == member_;
  }

 private:
  T* object_;
  Member member_;
};

class INotificationSource {
 public:
  virtual ~INotificationSource() = default;
  // 2009 (ZTError::eExists) for a listener equal to one already added.
  virtual ZTResult addListener(std::shared_ptr<INotificationListener> listener) = 0;
  // 2008 (ZTError::eNotFound) for a listener equal to none of the list.
  virtual ZTResult removeListener(std::shared_ptr<INotificationListener> listener) = 0;
};

}  // namespace uilib
