// The outcomes that a matchmaking flow passes up through its broker-action thread and the broker
// action manager to the launcher plug-in. Every operation is a no-op unless a listener replaces it.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/containers/ZTContainer.h"

class CAction;

class IBrokerActionListener {
 public:
  virtual ~IBrokerActionListener() = default;
  virtual void sessionJoinedEvent(const ZTContainer& joinReply) {}
  virtual void sessionJoinErrorEvent(const ZTContainer& reply) {}
  virtual void wrongBuildEvent(const std::shared_ptr<CAction>& action, const ZTContainer& versionInfo) {}
  virtual void unattendedSetupEvent(const ZTContainer& record) {}
  virtual void unattendedRemovedEvent(const ZTContainer& record) {}
  virtual void actionCancelledEvent(int32_t code) {}
  virtual void actionEndedEvent(int32_t actionKind) {}
};
