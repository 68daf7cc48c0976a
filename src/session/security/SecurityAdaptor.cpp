/*
 * Applies the session's protection to packets and epochs, choosing the association by channel
 * number. On the way out it asks `e2eSec_` for the channel's SPI, protects with it and stores the
 * SPI in the new packet or in the epoch's tag. On the way in it checks what was received, compares
 * its SPI with the configured one when a channel is given, and logs and reports a failure against
 * the author. Both directions need `e2eSec_` and answer `ePreconditionFailed` without it.
 */
#include "session/security/SecurityAdaptor.h"

#include <utility>

#include "comm/logging/CommLog.h"

namespace comm::mcapi::adapt {

namespace {

// A secure receive takes only the SPI its channel number is configured for.
ZTResult spiMismatch(uint8_t configured, uint8_t received) {
  // Uses `eSomeError`, the code that a failed integrity check also carries, so callers that look
  // at the code treat both as a failed check.
  return ztResultAt(ZTResult(ZTError::eSomeError, u"SPI %d where the channel takes SPI %d",
                             static_cast<int32_t>(received), static_cast<int32_t>(configured)),
                    ZT_HERE);
}

}  // namespace

SecurityAdaptor::SecurityAdaptor(int64_t /*sessionId*/, SecurityReport report)
    : report_(std::move(report)),
      tag_(u"SecurityAdaptor::") {}

void SecurityAdaptor::report(int32_t participant) const {
  // The callback is optional; without one, failures are still logged and returned.
  if (report_) report_(kSecurityFailure, participant);
}

ZTResult SecurityAdaptor::protect_(const types::ChannelUUId& channel, const int32_t* slot, const Packet& packet,
                                   std::shared_ptr<Packet>& out) {
  if (!e2eSec_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  // A packet without a data block is refused here, while a block of size zero is accepted and can
  // be protected.
  if (!packet.data()) return ztErrorAt(ZTError::eVerifyFailed, ZT_HERE);
  uint8_t spi = 0;
  ZTResult r = e2eSec_->getPacketSPI(channel.channel, spi);
  if (r.isError()) return r;
  auto data = std::make_shared<ZTMemBlock>();
  r = slot ? e2eSec_->protectSlottedPacket(spi, packet.author(), packet.id(), *slot, *packet.data(), *data)
           : e2eSec_->protectPacket(spi, packet.author(), packet.id(), *packet.data(), *data);
  if (r.isError()) return r;
  // The source packet is left as it was. Id and author must be carried over unchanged because the
  // code and the counter block are made from them, and the SPI lets the receiver find the same
  // association.
  out = std::make_shared<Packet>(packet.id(), packet.author(), std::move(data), spi);
  return ZTError::eNoError;
}

ZTResult SecurityAdaptor::protectPacket(const types::ChannelUUId& channel, const Packet& packet,
                                        std::shared_ptr<Packet>& out) {
  return protect_(channel, nullptr, packet, out);
}

ZTResult SecurityAdaptor::protectSlottedPacket(const types::ChannelUUId& channel, int32_t slot, const Packet& packet,
                                               std::shared_ptr<Packet>& out) {
  return protect_(channel, &slot, packet, out);
}

ZTResult SecurityAdaptor::protectEpoch(const types::ChannelUUId& channel, Epoch& epoch) {
  if (!e2eSec_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  uint8_t spi = 0;
  uint64_t tag = 0;
  ZTResult r = e2eSec_->getEpochSPI(channel.channel, spi);
  if (!r.isError()) r = e2eSec_->protectEpoch(spi, channel, epoch.number(), epoch.active(), tag);
  if (r.isError()) {
    logging::logResult(r, ZTLogLevel::eError, tag_, u"protectEpoch: failed to protect epoch, chuu=(%d,%d) epoch=%d",
                       channel.author, channel.channel, epoch.number());
    // The cause goes to the log, and the caller gets the single code `eUnexpected` whichever step
    // failed.
    return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  }
  // Set last, so a failed epoch keeps its previous tag. The tag covers the number and the active
  // ids; changing either afterwards makes the receiver's check fail.
  epoch.setTag(tag);
  return ZTError::eNoError;
}

// Uses `e2eSec_` without a test of its own, so callers must have made one, as `unprotect_` does.
ZTResult SecurityAdaptor::checkPacketSpi(const types::ChannelUUId& channel, uint8_t spi) {
  uint8_t configured = 0;
  ZTResult r = e2eSec_->getPacketSPI(channel.channel, configured);
  if (r.isError()) return r;
  if (configured != spi) return spiMismatch(configured, spi);
  return ZTError::eNoError;
}

ZTResult SecurityAdaptor::unprotect_(const types::ChannelUUId* channel, const int32_t* slot, const Packet& packet,
                                     ZTMemBlock& plain) {
  if (!e2eSec_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  // Lets a packet without data take the normal path: its association then decides, and one that
  // expects a salt or a code refuses it as too short.
  static const ZTMemBlock kNoData;
  const ZTMemBlock& data = packet.data() ? *packet.data() : kNoData;
  // Runs before any decryption, so a packet naming another SPI costs no cryptographic work.
  // Without a channel there is nothing to compare with, and the packet's own SPI is used as it
  // stands.
  ZTResult r = channel ? checkPacketSpi(*channel, packet.spi()) : ZTResult(ZTError::eNoError);
  if (!r.isError()) {
    r = slot ? e2eSec_->unprotectSlottedPacket(packet.spi(), packet.author(), packet.id(), *slot, data, plain)
             : e2eSec_->unprotectPacket(packet.spi(), packet.author(), packet.id(), data, plain);
  }
  if (r.isError()) {
    if (slot) {
      logging::logResult(r, ZTLogLevel::eError, tag_, u"%s failed on %d #%d (slot %d)",
                         u"comm::mcapi::adapt::SecurityAdaptor::processSlotted()", packet.author(), packet.id(), *slot);
    } else {
      logging::logResult(r, ZTLogLevel::eError, tag_, u"%s failed on %d #%d",
                         u"comm::mcapi::adapt::SecurityAdaptor::processMulticast()", packet.author(), packet.id());
    }
    // Reached for a wrong SPI as well as for a failed check, once per packet. A missing `e2eSec_`
    // returned earlier and is not blamed on the author.
    report(packet.author());
    return r;
  }
  return ZTError::eNoError;
}

ZTResult SecurityAdaptor::processMulticast(const types::ChannelUUId& channel, const Packet& packet, ZTMemBlock& plain) {
  return unprotect_(&channel, nullptr, packet, plain);
}

// For callers that have no channel at hand; the SPI comparison is skipped and the other checks
// stay the same.
ZTResult SecurityAdaptor::processMulticast(const Packet& packet, ZTMemBlock& plain) {
  return unprotect_(nullptr, nullptr, packet, plain);
}

ZTResult SecurityAdaptor::processSlotted(const types::ChannelUUId& channel, int32_t slot, const Packet& packet,
                                         ZTMemBlock& plain) {
  return unprotect_(&channel, &slot, packet, plain);
}

ZTResult SecurityAdaptor::processEpoch(const EpochCarrier& carrier) {
  if (!e2eSec_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (!carrier.epoch()) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  const Epoch& epoch = *carrier.epoch();
  const types::ChannelUUId& channel = carrier.channel();
  uint8_t configured = 0;
  uint8_t spi = 0;
  ZTResult r = e2eSec_->getEpochSPI(channel.channel, configured);
  if (!r.isError()) r = e2eSec_->checkEpoch(epoch.tag(), channel, epoch.number(), epoch.active(), spi);
  // The comparison must follow `checkEpoch`, which is what fills `spi` from the tag. A tag that is
  // valid under some other association is still refused for this channel.
  if (!r.isError() && spi != configured) r = spiMismatch(configured, spi);
  if (r.isError()) {
    // Names the epoch's author, which is kept apart from the author in the channel id; the log
    // line shows both.
    report(epoch.author());
    logging::logResult(r, ZTLogLevel::eError, tag_, u"%s failed on %d:%d (%d) #%d",
                       u"comm::mcapi::adapt::SecurityAdaptor::processEpoch()", channel.author, channel.channel,
                       epoch.author(), epoch.number());
    return r;
  }
  return ZTError::eNoError;
}

}  // namespace comm::mcapi::adapt
