// E2ESec: a multicast session's store of security associations and its entry to packet and
// epoch protection. Each operation forwards to the processor or the association manager and
// adds its source location to a failure; 2021 when that object is missing. Lives as long as
// the session; calls come from the session's guarded operations.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTResult.h"
#include "session/security/PacketSecurityProcessor.h"
#include "session/security/SecurityAssociation.h"

namespace comm::mcapi::security {

class E2ESec {
 public:
  // Makes the manager (with SPI 0) and the processor with a fresh salt; nothing is handed out on
  // a failure.
  static ZTResult create(std::shared_ptr<E2ESec>& out);

  E2ESec(std::shared_ptr<CPacketSecurityProcessor> processor, std::shared_ptr<CSecurityAssociationManager> manager);
  virtual ~E2ESec() = default;

  virtual ZTResult protectPacket(int32_t spi, int32_t author, int32_t packetId, const ZTMemBlock& data,
                                 ZTMemBlock& out);
  virtual ZTResult protectSlottedPacket(int32_t spi, int32_t author, int32_t packetId, int32_t slot,
                                        const ZTMemBlock& data, ZTMemBlock& out);
  virtual ZTResult protectEpoch(int32_t spi, const types::ChannelUUId& channel, int32_t epochNumber,
                                const EpochIdSet& active, uint64_t& tag);
  virtual ZTResult unprotectPacket(int32_t spi, int32_t author, int32_t packetId, const ZTMemBlock& data,
                                   ZTMemBlock& out);
  virtual ZTResult unprotectSlottedPacket(int32_t spi, int32_t author, int32_t packetId, int32_t slot,
                                          const ZTMemBlock& data, ZTMemBlock& out);
  virtual ZTResult checkEpoch(uint64_t tag, const types::ChannelUUId& channel, int32_t epochNumber,
                              const EpochIdSet& active, uint8_t& spi);
  virtual ZTResult createSA(int32_t spi, uint32_t encryptionPolicy, const ZTMemBlock& encryptionKey,
                            uint32_t integrityPolicy, const ZTMemBlock& integrityKey);
  virtual ZTResult getSA(int32_t spi, uint32_t& encryptionPolicy, ZTMemBlock& encryptionKey, uint32_t& integrityPolicy,
                         ZTMemBlock& integrityKey);
  virtual ZTResult getSPIs(std::vector<uint8_t>& spis);
  virtual ZTResult setDefaultSAs(int32_t epochSpi, int32_t packetSpi);
  virtual ZTResult setChannelSAs(int32_t channel, int32_t epochSpi, int32_t packetSpi);
  virtual ZTResult getEpochSPI(int32_t channel, uint8_t& spi);
  virtual ZTResult getPacketSPI(int32_t channel, uint8_t& spi);

 private:
  std::shared_ptr<CPacketSecurityProcessor> processor_;
  std::shared_ptr<CSecurityAssociationManager> manager_;
};

}  // namespace comm::mcapi::security
