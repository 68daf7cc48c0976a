// INetworkedCoreMgr: a core manager that takes part in the session's sources. The session core
// keeps them in one list (heartbeats, then the state managers) and calls each of these on every
// one of them in that order, going on after failures.
#pragma once

#include <cstdint>
#include <vector>

#include "session/base/EventMgr.h"
#include "session/base/SessionIds.h"

namespace comm::session::mcast {

using ChannelIdList = std::vector<types::ChannelUUId>;

class INetworkedCoreMgr : public ICoreMgr {
 public:
  // When the join has completed.
  virtual ZTResult activate() = 0;
  // Appends the channels of the participant that this manager needs carried (nothing for entity
  // types it has no business with).
  virtual ZTResult getInfraChannels(int32_t participantId, int32_t entityType, ChannelIdList& out) = 0;
  virtual ZTResult registerSource(int32_t participantId, int32_t entityType) = 0;
  virtual ZTResult includeSource(int32_t participantId, int32_t entityType) = 0;
  virtual ZTResult excludeSource(int32_t participantId) = 0;
  virtual ZTResult unregisterSource(int32_t participantId) = 0;
};

}  // namespace comm::session::mcast
