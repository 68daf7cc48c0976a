// IReadChannel: the receiving side of a recordable channel, as a channels manager hands it out,
// and the listener its owner gives it. Listener calls come on the read channel's dispatcher
// thread; their results are not looked at.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/core/ZTResult.h"
#include "screenshare/channels/PacketData.h"

class IReadChannelListener {
 public:
  virtual ~IReadChannelListener() = default;
  // One record sent after the read channel started.
  virtual ZTResult packetReceived(const PacketData& record) = 0;
  // An earlier record arrived: the whole stored history of accepted writers, oldest first.
  virtual ZTResult packetsReplayed(const std::vector<PacketData>& records) = 0;
};

class IReadChannel {
 public:
  virtual ~IReadChannel() = default;
  virtual int32_t getChannelNumber() = 0;
  // The stored records of accepted writers, oldest first.
  virtual std::vector<PacketData> getPackets() = 0;
};
