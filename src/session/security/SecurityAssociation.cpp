#include "session/security/SecurityAssociation.h"

#include <utility>

#include "crypto/core/IKey.h"
#include "crypto/primitives/ZTOpensslHmac.h"
#include "crypto/rsa/ZTKeySerializer.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"

namespace comm::mcapi::security {

namespace {

constexpr const char16_t* kSaCategory = u"QELCrypto";

ZTResult readKey(const ZTMemBlock& block, std::shared_ptr<IKey>& key) {
  ZTMemReader reader(&block);
  ZTResult r = ZTKeyDeserializer::deserializeSymmetricKey(reader, key);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult writeKey(const std::shared_ptr<IKey>& key, ZTMemBlock& block) {
  ZTMemWriter writer(&block);
  ZTResult r = ZTKeySerializer::serializeSymmetricKey(key, writer);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return ZTError::eNoError;
}

}  // namespace

ZTResult CSecurityAssociation::create(std::shared_ptr<IKey> encryptionKey, std::shared_ptr<IKey> integrityKey,
                                      uint32_t encryptionPolicy, uint32_t integrityPolicy,
                                      std::shared_ptr<const CSecurityAssociation>& out) {
  const bool encrypts = encryptionPolicy != SecurityPolicy::eEncryptionNone;
  const bool integrity = integrityPolicy != SecurityPolicy::eIntegrityNone;
  if (encrypts != (encryptionKey != nullptr) || integrity != (integrityKey != nullptr)) {
    return ZTResult(ZTError::eBadParameter, u"%s failed - bad policy/key combination",
                    u"CSecurityAssociation::create()");
  }
  out = std::make_shared<CSecurityAssociation>(std::move(encryptionKey), std::move(integrityKey), encryptionPolicy,
                                               integrityPolicy);
  return ZTError::eNoError;
}

CSecurityAssociation::CSecurityAssociation(std::shared_ptr<IKey> encryptionKey, std::shared_ptr<IKey> integrityKey,
                                           uint32_t encryptionPolicy, uint32_t integrityPolicy)
    : encryptionKey_(std::move(encryptionKey)),
      integrityKey_(std::move(integrityKey)),
      encryptionPolicy_(encryptionPolicy),
      integrityPolicy_(integrityPolicy) {
  if (integrityPolicy_ == SecurityPolicy::eIntegrityHmacSha1)
    integrityMacResult_ = ZTHmac128Sha1::createHmac(integrityKey_, integrityMac_);
}

CSecurityAssociation::~CSecurityAssociation() {
  integrityMac_.reset();
  encryptionKey_.reset();
  integrityKey_.reset();
  encryptionPolicy_ = SecurityPolicy::eEncryptionNone;
  integrityPolicy_ = SecurityPolicy::eIntegrityNone;
}

CSecurityAssociationManager::CSecurityAssociationManager() {
  associations_[0] = std::make_shared<CSecurityAssociation>(nullptr, nullptr, SecurityPolicy::eEncryptionNone,
                                                            SecurityPolicy::eIntegrityNone);
}

CSecurityAssociationManager::~CSecurityAssociationManager() {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<uint8_t> spis;
  for (const auto& entry : associations_) {
    if (entry.first != 0) spis.push_back(entry.first);
  }
  for (uint8_t spi : spis) deleteSaLocked(spi);
  associations_.erase(0);
}

ZTResult CSecurityAssociationManager::createSA(int32_t spi, uint32_t encryptionPolicy, const ZTMemBlock& encryptionKey,
                                               uint32_t integrityPolicy, const ZTMemBlock& integrityKey) {
  std::lock_guard<std::mutex> guard(lock_);
  std::shared_ptr<IKey> keyE;
  std::shared_ptr<IKey> keyI;
  if (encryptionPolicy != SecurityPolicy::eEncryptionNone) {
    ZTResult r = readKey(encryptionKey, keyE);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  if (integrityPolicy != SecurityPolicy::eIntegrityNone) {
    ZTResult r = readKey(integrityKey, keyI);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  const uint8_t s = spiOf(spi);
  if (s == 0) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  SecurityAssociationPtr association;
  ZTResult r =
      CSecurityAssociation::create(std::move(keyE), std::move(keyI), encryptionPolicy, integrityPolicy, association);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = putSaLocked(s, std::move(association));
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult CSecurityAssociationManager::getSA(int32_t spi, uint32_t& encryptionPolicy, ZTMemBlock& encryptionKey,
                                            uint32_t& integrityPolicy, ZTMemBlock& integrityKey) {
  std::lock_guard<std::mutex> guard(lock_);
  SecurityAssociationPtr association;
  ZTResult r = lookupLocked(spiOf(spi), association);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  encryptionKey.resize(0);
  integrityKey.resize(0);
  if (association->encrypts()) {
    r = writeKey(association->encryptionKey(), encryptionKey);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  if (association->hasIntegrity()) {
    r = writeKey(association->integrityKey(), integrityKey);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  encryptionPolicy = association->encryptionPolicy();
  integrityPolicy = association->integrityPolicy();
  return ZTError::eNoError;
}

void CSecurityAssociationManager::getSPIs(std::vector<uint8_t>& spis) {
  std::lock_guard<std::mutex> guard(lock_);
  spis.clear();
  for (const auto& entry : associations_) {
    if (entry.first != 0) spis.push_back(entry.first);
  }
}

ZTResult CSecurityAssociationManager::checkPairLocked(uint8_t epochSpi, uint8_t packetSpi) const {
  SecurityAssociationPtr epoch;
  SecurityAssociationPtr packet;
  ZTResult r = lookupLocked(epochSpi, epoch);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = lookupLocked(packetSpi, packet);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (epoch->encrypts()) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult CSecurityAssociationManager::setDefaultSAs(int32_t epochSpi, int32_t packetSpi) {
  std::lock_guard<std::mutex> guard(lock_);
  ZTResult r = checkPairLocked(spiOf(epochSpi), spiOf(packetSpi));
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  defaultEpochSpi_ = spiOf(epochSpi);
  defaultPacketSpi_ = spiOf(packetSpi);
  return ZTError::eNoError;
}

ZTResult CSecurityAssociationManager::setChannelSAs(int32_t channel, int32_t epochSpi, int32_t packetSpi) {
  std::lock_guard<std::mutex> guard(lock_);
  const uint8_t e = spiOf(epochSpi);
  const uint8_t p = spiOf(packetSpi);
  ZTResult r = checkPairLocked(e, p);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  EpochSPIMap[channel] = e;
  PacketSPIMAP[channel] = p;
  ztLog(ZTLogLevel::eDebug, nullptr, kSaCategory,
        u"## Set ChannelNum <%u> epochSA <%u> and packetSA <%u>: Map Sizes EpochSPIMap <%u>, PacketSPIMAP<%u>",
        static_cast<uint32_t>(channel), static_cast<uint32_t>(e), static_cast<uint32_t>(p),
        static_cast<uint32_t>(EpochSPIMap.size()), static_cast<uint32_t>(PacketSPIMAP.size()));
  return ZTError::eNoError;
}

ZTResult CSecurityAssociationManager::putSa(uint8_t spi, SecurityAssociationPtr association) {
  std::lock_guard<std::mutex> guard(lock_);
  return putSaLocked(spi, std::move(association));
}

ZTResult CSecurityAssociationManager::putSaLocked(uint8_t spi, SecurityAssociationPtr association) {
  if (associations_.count(spi) != 0) {
    ztLog(ZTLogLevel::eError, nullptr, kSaCategory, u"## e2eSecurity %s failed - SPI %d already exists",
          u"CSecurityAssociationManager::putSa()", static_cast<int32_t>(spi));
    return ztErrorAt(ZTError::eExists, ZT_HERE);
  }
  ztLog(ZTLogLevel::eDebug, nullptr, kSaCategory, u"## e2eSecurity %s - creating SPI=<%d>",
        u"CSecurityAssociationManager::putSa()", static_cast<int32_t>(spi));
  associations_[spi] = std::move(association);
  return ZTError::eNoError;
}

ZTResult CSecurityAssociationManager::lookup(uint8_t spi, SecurityAssociationPtr& out) {
  std::lock_guard<std::mutex> guard(lock_);
  return lookupLocked(spi, out);
}

ZTResult CSecurityAssociationManager::lookupLocked(uint8_t spi, SecurityAssociationPtr& out) const {
  auto found = associations_.find(spi);
  if (found == associations_.end()) {
    ztLog(ZTLogLevel::eError, nullptr, kSaCategory, u"## e2eSecurity SAM::getSa() - SPI=<%d> does not exist",
          static_cast<int32_t>(spi));
    return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  }
  out = found->second;
  return ZTError::eNoError;
}

ZTResult CSecurityAssociationManager::deleteSa(uint8_t spi) {
  std::lock_guard<std::mutex> guard(lock_);
  return deleteSaLocked(spi);
}

ZTResult CSecurityAssociationManager::deleteSaLocked(uint8_t spi) {
  if (spi == 0) {
    ztLog(ZTLogLevel::eError, nullptr, kSaCategory, u"## e2eSecurity SAM::deleteSa() - SPI=<0> cannot be deleted");
    return ztErrorAt(ZTError::eBadIndex, ZT_HERE);
  }
  if (associations_.erase(spi) == 0) {
    ztLog(ZTLogLevel::eError, nullptr, kSaCategory, u"## e2eSecurity SAM::deleteSa() - SPI=<%d> does not exist",
          static_cast<int32_t>(spi));
    return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  }
  return ZTError::eNoError;
}

uint8_t CSecurityAssociationManager::epochSPI(int32_t channel) {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = EpochSPIMap.find(channel);
  return found == EpochSPIMap.end() ? defaultEpochSpi_ : found->second;
}

uint8_t CSecurityAssociationManager::packetSPI(int32_t channel) {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = PacketSPIMAP.find(channel);
  return found == PacketSPIMAP.end() ? defaultPacketSpi_ : found->second;
}

}  // namespace comm::mcapi::security
