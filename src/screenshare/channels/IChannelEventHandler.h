// IChannelEventHandler: what a dispatcher calls with each event of a channel the handler was added
// for. The event is the session's record and is valid only during the call; a handler that keeps
// anything of it copies it. Handlers run on the dispatcher's thread with the dispatcher's lock
// held, so they must not wait for a lock that a registrant holds while it adds or removes.
//
// ChannelEventCallback<T> is the usual handler: it calls one member operation of its target.
#pragma once

#include "session/mcapi/MReceiveEvent.h"

using MChannelEvent = comm::mcapi::MReceiveEvent;

class IChannelEventHandler {
 public:
  virtual ~IChannelEventHandler() = default;
  virtual void handleEvent(const MChannelEvent& event) = 0;
};

template <class T>
class ChannelEventCallback : public IChannelEventHandler {
 public:
  using Member = void (T::*)(const MChannelEvent&);
  ChannelEventCallback() = default;
  ChannelEventCallback(T* target, Member member) : target_(target), member_(member) {}
  void bind(T* target, Member member) {
    target_ = target;
    member_ = member;
  }
  void handleEvent(const MChannelEvent& event) override {
    if (target_ && member_) (target_->*member_)(event);
  }

 private:
  T* target_ = nullptr;
  Member member_ = nullptr;
};
