/*
 * Joins the association manager and the packet processor behind one object whose calls return a
 * `ZTResult`. `create` gives both the same manager, so an association added through `createSA` is
 * the one a later protect or unprotect call looks up. Protection calls go to the processor, while
 * keys and the choice of SPI per channel go to the manager. A caller normally creates
 * associations, assigns them as defaults or to channels, then asks for a channel's SPI and passes
 * it to the protect calls.
 */
#include "session/security/E2ESec.h"

#include <utility>

#include "crypto/primitives/ZTRng.h"

namespace comm::mcapi::security {

namespace {

// Passes a success through as it is and adds the place to a failure only, so the error code from
// below stays visible to the caller. `ZT_HERE` fills the last three parameters, which makes the
// recorded place that of the forwarding method and not of this helper.
ZTResult locatedResult(ZTResult result, const char16_t* file, int32_t line, const char* function) {
  if (!result.isError()) return result;
  return ztResultAt(result, file, line, function);
}

}  // namespace

ZTResult E2ESec::create(std::shared_ptr<E2ESec>& out) {
  auto manager = std::make_shared<CSecurityAssociationManager>();
  std::shared_ptr<ZTRng> rng;
  ZTResult r = ZTRng::create(rng);
  // Leaves `out` as the caller had it; it is assigned only once both parts exist.
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  std::shared_ptr<CPacketSecurityProcessor> processor;
  // The manager is passed as a copy of the pointer here and moved only in the next step. Moving it
  // already at this point would leave the new object with an empty `manager_`, and its association
  // calls would fail with `ePreconditionFailed`.
  r = CPacketSecurityProcessor::create(manager, *rng, processor);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  out = std::make_shared<E2ESec>(std::move(processor), std::move(manager));
  return ZTError::eNoError;
}

E2ESec::E2ESec(std::shared_ptr<CPacketSecurityProcessor> processor,
               std::shared_ptr<CSecurityAssociationManager> manager)
    : processor_(std::move(processor)), manager_(std::move(manager)) {}

ZTResult E2ESec::protectPacket(int32_t spi, int32_t author, int32_t packetId, const ZTMemBlock& data, ZTMemBlock& out) {
  // The constructor accepts empty pointers, so the protection methods test `processor_` and the
  // association methods test `manager_` before use.
  if (!processor_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return locatedResult(processor_->protectPacket(spi, author, packetId, data, out), ZT_HERE);
}

ZTResult E2ESec::protectSlottedPacket(int32_t spi, int32_t author, int32_t packetId, int32_t slot,
                                      const ZTMemBlock& data, ZTMemBlock& out) {
  if (!processor_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return locatedResult(processor_->protectSlottedPacket(spi, author, packetId, slot, data, out), ZT_HERE);
}

ZTResult E2ESec::protectEpoch(int32_t spi, const types::ChannelUUId& channel, int32_t epochNumber,
                              const EpochIdSet& active, uint64_t& tag) {
  if (!processor_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return locatedResult(processor_->protectEpoch(spi, channel, epochNumber, active, tag), ZT_HERE);
}

ZTResult E2ESec::unprotectPacket(int32_t spi, int32_t author, int32_t packetId, const ZTMemBlock& data,
                                 ZTMemBlock& out) {
  if (!processor_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return locatedResult(processor_->unprotectPacket(spi, author, packetId, data, out), ZT_HERE);
}

ZTResult E2ESec::unprotectSlottedPacket(int32_t spi, int32_t author, int32_t packetId, int32_t slot,
                                        const ZTMemBlock& data, ZTMemBlock& out) {
  if (!processor_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return locatedResult(processor_->unprotectSlottedPacket(spi, author, packetId, slot, data, out), ZT_HERE);
}

// Takes no SPI as input: the tag names its own association, and `spi` tells the caller which one
// that was. Whether that SPI is right for the channel is left for the caller to decide.
ZTResult E2ESec::checkEpoch(uint64_t tag, const types::ChannelUUId& channel, int32_t epochNumber,
                            const EpochIdSet& active, uint8_t& spi) {
  if (!processor_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return locatedResult(processor_->checkEpoch(tag, channel, epochNumber, active, spi), ZT_HERE);
}

ZTResult E2ESec::createSA(int32_t spi, uint32_t encryptionPolicy, const ZTMemBlock& encryptionKey,
                          uint32_t integrityPolicy, const ZTMemBlock& integrityKey) {
  if (!manager_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return locatedResult(manager_->createSA(spi, encryptionPolicy, encryptionKey, integrityPolicy, integrityKey), ZT_HERE);
}

ZTResult E2ESec::getSA(int32_t spi, uint32_t& encryptionPolicy, ZTMemBlock& encryptionKey, uint32_t& integrityPolicy,
                       ZTMemBlock& integrityKey) {
  if (!manager_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return locatedResult(manager_->getSA(spi, encryptionPolicy, encryptionKey, integrityPolicy, integrityKey), ZT_HERE);
}

ZTResult E2ESec::getSPIs(std::vector<uint8_t>& spis) {
  if (!manager_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  // The manager's call gives no result to pass on, so a missing manager is the one failure
  // reported here.
  manager_->getSPIs(spis);
  return ZTError::eNoError;
}

ZTResult E2ESec::setDefaultSAs(int32_t epochSpi, int32_t packetSpi) {
  if (!manager_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return locatedResult(manager_->setDefaultSAs(epochSpi, packetSpi), ZT_HERE);
}

ZTResult E2ESec::setChannelSAs(int32_t channel, int32_t epochSpi, int32_t packetSpi) {
  if (!manager_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return locatedResult(manager_->setChannelSAs(channel, epochSpi, packetSpi), ZT_HERE);
}

ZTResult E2ESec::getEpochSPI(int32_t channel, uint8_t& spi) {
  if (!manager_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  // The lookup answers a plain value, so there is no failure to locate; `spi` stays untouched when
  // the manager is missing.
  spi = manager_->epochSPI(channel);
  return ZTError::eNoError;
}

ZTResult E2ESec::getPacketSPI(int32_t channel, uint8_t& spi) {
  if (!manager_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  spi = manager_->packetSPI(channel);
  return ZTError::eNoError;
}

}  // namespace comm::mcapi::security
