// The events the state helpers raise for every element that changed in a pass: a copy of the
// element and the source number of the mapper that raised it. One factory per type turns a view
// into a list of events in key order (the endpoint also replays its state with them).
#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "session/dstate/ChannelElement.h"
#include "session/dstate/CommandElement.h"
#include "session/dstate/ComposedView.h"
#include "session/dstate/StateElements.h"
#include "session/base/EventMgr.h"

namespace comm::session::mcast {

namespace EventType {
// Carries a packet format version for the published outputs; nothing in this system posts it.
inline constexpr int32_t ePacketVersion = 8192;
}  // namespace EventType

template <class E, int32_t Type>
class ElementEvent : public Event {
 public:
  using Element = E;
  static constexpr int32_t kType = Type;
  ElementEvent(const E& element, int32_t source) : Event(Type), source_(source), element_(element) {}
  int32_t source() const { return source_; }
  const E& element() const { return element_; }

  // One event per element of `view`, in key order; 2004 at the first event that cannot be made,
  // the events made so far staying in `out`.
  template <class Derived>
  static ZTResult makeAll(const dstate::ComposedView<E>& view, int32_t source, EventList& out) {
    for (const auto& entry : view.entries()) {
      std::shared_ptr<const Event> event(new (std::nothrow) Derived(*entry.second, source));
      if (!event) return ZTError::eNoMemory;
      out.push_back(std::move(event));
    }
    return ZTError::eNoError;
  }

 private:
  int32_t source_;
  E element_;
};

class CommandEvent : public ElementEvent<CommandElement, EventType::eCommand> {
 public:
  using ElementEvent::ElementEvent;
};
class SessionEvent : public ElementEvent<SessionElement, EventType::eSession> {
 public:
  using ElementEvent::ElementEvent;
};
class MCSEvent : public ElementEvent<MCSElement, EventType::eMCS> {
 public:
  using ElementEvent::ElementEvent;
};
class ParticipantEvent : public ElementEvent<ParticipantElement, EventType::eParticipant> {
 public:
  using ElementEvent::ElementEvent;
};
class ChannelNotifyEvent : public ElementEvent<ChannelElement, EventType::eChannelNotify> {
 public:
  using ElementEvent::ElementEvent;
};

class PacketVersionEvent : public Event {
 public:
  explicit PacketVersionEvent(uint16_t version) : Event(EventType::ePacketVersion), version_(version) {}
  uint16_t version() const { return version_; }

 private:
  uint16_t version_;
};

}  // namespace comm::session::mcast
