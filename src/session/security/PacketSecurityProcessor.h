// CPacketSecurityProcessor: packet and epoch protection under the session's associations.
//
// Protected packet data: [salt 4, when encrypting] payload [folded code 4, with integrity]. The
// AES-128 counter block is author | packet id | salt | 0 (big-endian), first keystream block
// AES(counter + 1). The code is HMAC-SHA1 over [slot] spi author id plain-length [counter block]
// payload, its 20 bytes folded by exclusive or into 4. An epoch tag is, big-endian, the SPI, the
// folded code over author channel epoch-number active-ids, and three zero bytes. Codes are
// compared in constant time. Thread-safe: lookups take the manager's lock, associations are
// immutable and their keyed MAC gives each computation a context of its own.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTResult.h"
#include "session/base/SessionIds.h"
#include "session/base/SortedVectorSet.h"
#include "session/security/SecurityAssociation.h"

class ZTRng;

namespace comm::mcapi::security {

using EpochIdSet = session::IdSet;
using CounterSalt = std::array<uint8_t, 4>;

class CPacketSecurityProcessor {
 public:
  // Draws the salt from `rng`.
  static ZTResult create(std::shared_ptr<CSecurityAssociationManager> manager, ZTRng& rng,
                         std::shared_ptr<CPacketSecurityProcessor>& out);
  CPacketSecurityProcessor(std::shared_ptr<CSecurityAssociationManager> manager, const CounterSalt& salt);

  // 2008 for an unknown SPI, 2025 for an unsupported policy, 2005 for a key the primitive refuses.
  ZTResult protectPacket(int32_t spi, int32_t author, int32_t packetId, const ZTMemBlock& data, ZTMemBlock& out);
  ZTResult protectSlottedPacket(int32_t spi, int32_t author, int32_t packetId, int32_t slot, const ZTMemBlock& data,
                                ZTMemBlock& out);
  // 2022 for an association that encrypts.
  ZTResult protectEpoch(int32_t spi, const types::ChannelUUId& channel, int32_t epochNumber, const EpochIdSet& active,
                        uint64_t& tag);
  // As protect; 2001 "Packet integrity check failed" for a wrong code or data too short to hold
  // its salt and code.
  ZTResult unprotectPacket(int32_t spi, int32_t author, int32_t packetId, const ZTMemBlock& data, ZTMemBlock& out);
  ZTResult unprotectSlottedPacket(int32_t spi, int32_t author, int32_t packetId, int32_t slot, const ZTMemBlock& data,
                                  ZTMemBlock& out);
  // The SPI comes from the tag's first byte; 2001 "Epoch integrity check failed" on a mismatch.
  ZTResult checkEpoch(uint64_t tag, const types::ChannelUUId& channel, int32_t epochNumber, const EpochIdSet& active,
                      uint8_t& spi);

  const CounterSalt& salt() const { return salt_; }

 private:
  struct PacketName {
    uint8_t spi;
    int32_t author;
    int32_t packetId;
    const int32_t* slot;
  };
  ZTResult protect_(const PacketName& name, const ZTMemBlock& data, ZTMemBlock& out);
  ZTResult processPacket_(const PacketName& name, const ZTMemBlock& data, ZTMemBlock& out);

  std::shared_ptr<CSecurityAssociationManager> manager_;
  CounterSalt salt_;
};

}  // namespace comm::mcapi::security
