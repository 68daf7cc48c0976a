// MSessionHelper: turns the endpoint session's events (commands, session, participant, channel
// and group events) into listener events of its session. It runs inside the agent's quanta, or
// on a registering caller's thread under the guard for the catch-up of a new listener, and only
// builds events and queues them.
#pragma once

#include <cstdint>

#include "session/mcapi/MListenerStruct.h"
#include "session/base/EventMgr.h"

namespace comm::mcapi {

class MSession;

class MSessionHelper : public session::mcast::IMCEventListener {
 public:
  // The event kinds it registers for: commands, session, participant, channel and group events.
  static constexpr int32_t kEventMask = 364;

  explicit MSessionHelper(MSession& session) : session_(session) {}
  void handleEvents(const session::mcast::EventList& events) override { handleEvents(events, nullptr); }
  // With a target only that listener gets the events.
  void handleEvents(const session::mcast::EventList& events, const IMSessionListener* target);
  // The listener events the endpoint events make (group events go to the session's groups).
  void translate(const session::mcast::EventList& events, ListenerEventList& made);

 private:
  MSession& session_;
  uint32_t topMark_ = 0;
};

}  // namespace comm::mcapi
