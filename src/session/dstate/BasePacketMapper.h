// BasePacketMapper: what the packet mappers of every element type share: the state channel they
// publish on or read from, the channel service of the session's routing that carries it, the
// header of their packets and, for reading, the channel's current SetSync. The element-typed
// mappers write and read the packet bodies over these steps.
//
// Publishes and receives are timed into the shared distributed-state record ("publish::",
// "receive::"). Used on the session's agent thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pal/clock/PalClock.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTResult.h"
#include "session/dstate/ViewProcessingStats.h"
#include "session/base/ChannelRecords.h"
#include "session/base/NotifyNet.h"
#include "session/base/SessionIds.h"
#include "session/base/SetSync.h"

namespace comm::session::mcast::dstate {

// What packet mappers need of the session's routing (its user peer and epoch publisher).
class IStateChannelService {
 public:
  virtual ~IStateChannelService() = default;
  // A packet of the channel carrying the payload, or an empty pointer when none can be made.
  virtual std::shared_ptr<ChannelPacket> createPacket(const types::ChannelUUId& channel,
                                                      std::shared_ptr<ZTMemBlock> payload) = 0;
  // One epoch of the channel: the packets made since that it adds, and the packets it drops.
  virtual ZTResult publish(const types::ChannelUUId& channel, const IdSet& added, const IdSet& removed) = 0;
  // The channel's sync states received since the last pull, oldest first.
  virtual ZTResult pull(const types::ChannelUUId& channel, std::vector<std::shared_ptr<SetSync>>& out) = 0;
  // From now on every arrival on the channel notifies the target. 2018 from a service that
  // cannot watch channels, so a reader never waits silently for arrivals it will not hear of.
  virtual ZTResult subscribe(const types::ChannelUUId& channel,
                             const notify::AbstractNet<int64_t>::Target& target) {
    (void)channel;
    (void)target;
    return ZTError::eNotImplemented;
  }
};

class BasePacketMapper {
 public:
  // Null statistics: a record of the mapper's own. Null clock: the process clock.
  BasePacketMapper(std::shared_ptr<IStateChannelService> service, std::shared_ptr<ViewProcessingStats> stats,
                   types::ChannelUUId channel, int32_t kind, uint16_t version, pal::Clock* clock = nullptr);
  BasePacketMapper(const BasePacketMapper&) = delete;
  BasePacketMapper& operator=(const BasePacketMapper&) = delete;
  virtual ~BasePacketMapper() = default;

  // 2025 when a write fails.
  ZTResult writeHeader(ZTMemWriter& writer, uint16_t count) const;
  // 2025, count 0, for a short header or another element kind. The count is what the sender
  // announced: readers take the elements one by one and never reserve by it.
  ZTResult readHeader(ZTMemReader& reader, uint32_t& count, uint16_t& version) const;

  ZTResult publish(const IdSet& added, const IdSet& removed);
  // 2004 when the service made no packet.
  ZTResult createPacket(std::shared_ptr<ZTMemBlock> payload, std::shared_ptr<ChannelPacket>& out);
  // The current SetSync's packet of that id; 2008 without a current SetSync or such a packet.
  ZTResult lookup(int32_t packetId, std::shared_ptr<const ChannelPacket>& out) const;
  // Takes the first pulled SetSync as the current one, with the packets of the one before that it
  // still references. 6010, keeping the current one, when that SetSync is not valid; otherwise
  // the pull's answer. `out` is empty when nothing was taken.
  ZTResult receive(std::shared_ptr<SetSync>& out);

  // Raises the header version; never lowers it.
  void raiseVersion(uint16_t version) {
    if (version > version_) version_ = version;
  }
  uint16_t version() const { return version_; }
  int32_t kind() const { return kind_; }
  const types::ChannelUUId& channel() const { return channel_; }
  const std::shared_ptr<SetSync>& currentSync() const { return current_; }
  const std::shared_ptr<ViewProcessingStats>& stats() const { return stats_; }

 private:
  std::shared_ptr<IStateChannelService> service_;
  std::shared_ptr<ViewProcessingStats> stats_;
  types::ChannelUUId channel_;
  int32_t kind_;
  uint16_t version_;
  pal::Clock* clock_;
  std::shared_ptr<SetSync> current_;
};

}  // namespace comm::session::mcast::dstate
