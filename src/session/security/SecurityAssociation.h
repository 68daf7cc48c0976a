// CSecurityAssociation: one immutable pair of encryption and integrity policies with their keys,
// named by an 8-bit SPI. CSecurityAssociationManager: the session's SPI -> association store and
// the channel-number -> SPI maps for epochs and packets. SPI 0 is the null association; it is
// made with the manager and can be neither created again nor deleted. Every manager operation
// runs under the manager's one lock; an association handed out stays valid after it is deleted.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTResult.h"

class IKey;
class ZTOpensslHmac;

namespace comm::mcapi::security {

namespace SecurityPolicy {
inline constexpr uint32_t eEncryptionNone = 4096;
inline constexpr uint32_t eEncryptionAes128Ctr = 4384;
inline constexpr uint32_t eIntegrityNone = 12288;
inline constexpr uint32_t eIntegrityHmacSha1 = 12560;
}  // namespace SecurityPolicy

// The SPI of an integer that callers pass: its low 8 bits.
inline uint8_t spiOf(int32_t value) { return static_cast<uint8_t>(value & 0xFF); }

class CSecurityAssociation {
 public:
  // 2005 unless a key is present exactly where its policy is not none; policy values are checked
  // only when the association is used.
  static ZTResult create(std::shared_ptr<IKey> encryptionKey, std::shared_ptr<IKey> integrityKey,
                         uint32_t encryptionPolicy, uint32_t integrityPolicy,
                         std::shared_ptr<const CSecurityAssociation>& out);

  CSecurityAssociation(std::shared_ptr<IKey> encryptionKey, std::shared_ptr<IKey> integrityKey,
                       uint32_t encryptionPolicy, uint32_t integrityPolicy);
  ~CSecurityAssociation();
  CSecurityAssociation(const CSecurityAssociation&) = delete;
  CSecurityAssociation& operator=(const CSecurityAssociation&) = delete;

  const std::shared_ptr<IKey>& encryptionKey() const { return encryptionKey_; }
  const std::shared_ptr<IKey>& integrityKey() const { return integrityKey_; }
  uint32_t encryptionPolicy() const { return encryptionPolicy_; }
  uint32_t integrityPolicy() const { return integrityPolicy_; }
  bool encrypts() const { return encryptionPolicy_ != SecurityPolicy::eEncryptionNone; }
  bool hasIntegrity() const { return integrityPolicy_ != SecurityPolicy::eIntegrityNone; }
  // HMAC-SHA1 under the integrity key, keyed once with the association and safe to use from
  // several threads at once. Null for another policy, or when the primitive refused the key:
  // then `integrityMacResult()` holds the refusal, which every use answers.
  const std::shared_ptr<ZTOpensslHmac>& integrityMac() const { return integrityMac_; }
  const ZTResult& integrityMacResult() const { return integrityMacResult_; }

 private:
  std::shared_ptr<IKey> encryptionKey_;
  std::shared_ptr<IKey> integrityKey_;
  uint32_t encryptionPolicy_;
  uint32_t integrityPolicy_;
  std::shared_ptr<ZTOpensslHmac> integrityMac_;
  ZTResult integrityMacResult_;
};

using SecurityAssociationPtr = std::shared_ptr<const CSecurityAssociation>;

class CSecurityAssociationManager {
 public:
  static constexpr uint8_t kDefaultEpochSPI = 1;
  static constexpr uint8_t kDefaultPacketSPI = 2;

  CSecurityAssociationManager();
  ~CSecurityAssociationManager();
  CSecurityAssociationManager(const CSecurityAssociationManager&) = delete;
  CSecurityAssociationManager& operator=(const CSecurityAssociationManager&) = delete;

  // Key blocks hold exactly the key bytes; a block whose policy is none is ignored. 2021 for
  // SPI 0 (also 256, ...), 2009 for an SPI that exists (the first association stays).
  ZTResult createSA(int32_t spi, uint32_t encryptionPolicy, const ZTMemBlock& encryptionKey, uint32_t integrityPolicy,
                    const ZTMemBlock& integrityKey);
  // The key blocks are emptied first and get a key only where its policy is not none.
  ZTResult getSA(int32_t spi, uint32_t& encryptionPolicy, ZTMemBlock& encryptionKey, uint32_t& integrityPolicy,
                 ZTMemBlock& integrityKey);
  // Every SPI but 0, ascending.
  void getSPIs(std::vector<uint8_t>& spis);
  // Both checked as a pair (2008 unknown, 2005 an epoch association that encrypts) and then
  // made the defaults.
  ZTResult setDefaultSAs(int32_t epochSpi, int32_t packetSpi);
  // Checked as setDefaultSAs; a later call for the same channel number replaces the pair.
  ZTResult setChannelSAs(int32_t channel, int32_t epochSpi, int32_t packetSpi);

  ZTResult putSa(uint8_t spi, SecurityAssociationPtr association);
  // 2008, logged, for an absent SPI.
  ZTResult lookup(uint8_t spi, SecurityAssociationPtr& out);
  // 2016 for SPI 0, 2008 for an absent SPI.
  ZTResult deleteSa(uint8_t spi);

  // The channel number's entry, else the default; channels of one number share them.
  uint8_t epochSPI(int32_t channel);
  uint8_t packetSPI(int32_t channel);

 private:
  ZTResult putSaLocked(uint8_t spi, SecurityAssociationPtr association);
  ZTResult lookupLocked(uint8_t spi, SecurityAssociationPtr& out) const;
  ZTResult deleteSaLocked(uint8_t spi);
  ZTResult checkPairLocked(uint8_t epochSpi, uint8_t packetSpi) const;

  std::map<int32_t, uint8_t> EpochSPIMap;
  std::map<int32_t, uint8_t> PacketSPIMAP;
  uint8_t defaultEpochSpi_ = kDefaultEpochSPI;
  uint8_t defaultPacketSpi_ = kDefaultPacketSPI;
  std::map<uint8_t, SecurityAssociationPtr> associations_;
  std::mutex lock_;
};

}  // namespace comm::mcapi::security
