// SecurityAdaptor: a session's packet and epoch protection as its send and receive paths use it.
// Senders protect with the SPIs the channel number is configured for. Receivers accept a packet
// or an epoch only under the SPI its channel number is configured for (so SPI 0, unprotected
// traffic, only where a channel is configured for it); any other SPI, like a failed check, is
// logged, reported to the session (security code 2, the author) and answered with a failure, and
// the caller drops the record. Every operation answers 2021 until the session's E2ESec is set.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "comm/logging/LogTag.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTResult.h"
#include "session/base/ChannelRecords.h"
#include "session/base/EpochCarrier.h"
#include "session/base/SessionIds.h"
#include "session/security/E2ESec.h"

namespace comm::mcapi::adapt {

class SecurityAdaptor {
 public:
  // (security code, participant id): the session turns it into an endpoint security event.
  using SecurityReport = std::function<void(int32_t, int32_t)>;
  static constexpr int32_t kSecurityFailure = 2;

  SecurityAdaptor(int64_t sessionId, SecurityReport report);
  void setE2ESec(std::shared_ptr<security::E2ESec> e2eSec) { e2eSec_ = std::move(e2eSec); }
  const std::shared_ptr<security::E2ESec>& e2eSec() const { return e2eSec_; }

  // 2022 for a packet without data; the result has the packet's id and author, the protected
  // data and the SPI used.
  ZTResult protectPacket(const types::ChannelUUId& channel, const Packet& packet, std::shared_ptr<Packet>& out);
  ZTResult protectSlottedPacket(const types::ChannelUUId& channel, int32_t slot, const Packet& packet,
                                std::shared_ptr<Packet>& out);
  // Stores the tag in `epoch`; 2020, logged, on any failure.
  ZTResult protectEpoch(const types::ChannelUUId& channel, Epoch& epoch);
  ZTResult processMulticast(const types::ChannelUUId& channel, const Packet& packet, ZTMemBlock& plain);
  // A stored packet read by the session, whose channel is not known any more: it is accepted
  // under any association the session holds; a failure is logged and reported as above.
  ZTResult processMulticast(const Packet& packet, ZTMemBlock& plain);
  ZTResult processSlotted(const types::ChannelUUId& channel, int32_t slot, const Packet& packet, ZTMemBlock& plain);
  ZTResult processEpoch(const EpochCarrier& carrier);

 private:
  ZTResult protect_(const types::ChannelUUId& channel, const int32_t* slot, const Packet& packet,
                    std::shared_ptr<Packet>& out);
  // `channel` null: no check of the SPI against the channel's.
  ZTResult unprotect_(const types::ChannelUUId* channel, const int32_t* slot, const Packet& packet, ZTMemBlock& plain);
  ZTResult checkPacketSpi(const types::ChannelUUId& channel, uint8_t spi);
  void report(int32_t participant) const;

  std::shared_ptr<security::E2ESec> e2eSec_;
  SecurityReport report_;
  logging::deprecated::MCLogTag tag_;
};

}  // namespace comm::mcapi::adapt
