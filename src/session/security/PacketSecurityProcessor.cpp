#include "session/security/PacketSecurityProcessor.h"

#include <utility>

#include "crypto/core/ICipher.h"
#include "crypto/core/IMac.h"
#include "crypto/primitives/ZTAes128QelCtr.h"
#include "crypto/primitives/ZTOpensslHmac.h"
#include "crypto/primitives/ZTRng.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTString.h"

namespace comm::mcapi::security {

namespace {

constexpr const char16_t* kPspCategory = u"QELCrypto";
constexpr uint32_t kSaltBytes = 4;
constexpr uint32_t kCodeBytes = 4;

using FoldedCode = std::array<uint8_t, kCodeBytes>;

ZTResult checkPolicies(const CSecurityAssociation& association) {
  const uint32_t pE = association.encryptionPolicy();
  const uint32_t pI = association.integrityPolicy();
  if (pE != SecurityPolicy::eEncryptionNone && pE != SecurityPolicy::eEncryptionAes128Ctr) {
    return ztResultAt(ZTResult(ZTError::eBadProtocol, u"Unsupported encryption policy <%u>", pE), ZT_HERE);
  }
  if (pI != SecurityPolicy::eIntegrityNone && pI != SecurityPolicy::eIntegrityHmacSha1) {
    return ztResultAt(ZTResult(ZTError::eBadProtocol, u"Unsupported integrity policy <%u>", pI), ZT_HERE);
  }
  return ZTError::eNoError;
}

void writeCounterBlock(int32_t author, int32_t packetId, const uint8_t* salt, ZTMemBlock& counter) {
  counter.resize(0);
  ZTMemWriter writer(&counter);
  writer.writeInt32(author);
  writer.writeInt32(packetId);
  writer.writeBytes(salt, kSaltBytes);
  writer.writeUInt32(0);
}

// Encrypting and decrypting are one transform in counter mode.
ZTResult ctrTransform(const CSecurityAssociation& association, const ZTMemBlock& counter, const uint8_t* input,
                      uint32_t count, ZTMemWriter& output) {
  ZTMemReader ivReader(&counter);
  std::shared_ptr<IEncryptor> cipher;
  ZTResult r = ZTAes128QelCtrEncryptor::create(association.encryptionKey(), ivReader, cipher);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTMemBlock in(input, count);
  ZTMemReader reader(&in);
  const ZTResultCode code = cipher->encrypt(reader, output);
  if (code != ZTError::eNoError) return ztErrorAt(code, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult foldedMac(const CSecurityAssociation& association, const ZTMemBlock& input, FoldedCode& folded) {
  std::shared_ptr<IMac> mac;
  ZTResult r = ZTHmac128Sha1::create(association.integrityKey(), mac);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTMemReader reader(&input);
  ZTMemBlock code;
  ZTMemWriter writer(&code);
  const ZTResultCode made = mac->mac(reader, writer);
  if (made != ZTError::eNoError) return ztErrorAt(made, ZT_HERE);
  if (code.size() % kCodeBytes != 0) return ztErrorAt(ZTError::eBadProtocol, ZT_HERE);
  folded.fill(0);
  for (uint32_t i = 0; i < code.size(); ++i) folded[i % kCodeBytes] ^= code.data()[i];
  return ZTError::eNoError;
}

bool sameCode(const uint8_t* a, const FoldedCode& b) {
  uint8_t difference = 0;
  for (uint32_t i = 0; i < kCodeBytes; ++i) difference |= static_cast<uint8_t>(a[i] ^ b[i]);
  return difference == 0;
}

ZTString codeHex(const uint8_t* bytes, uint32_t count) {
  ZTString text;
  ZTMemBlock(bytes, count).toHex(text);
  return text;
}

}  // namespace

ZTResult CPacketSecurityProcessor::create(std::shared_ptr<CSecurityAssociationManager> manager, ZTRng& rng,
                                          std::shared_ptr<CPacketSecurityProcessor>& out) {
  ZTMemBlock drawn;
  ZTMemWriter writer(&drawn);
  ZTResult r = rng.getBytes(kSaltBytes, writer);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  CounterSalt salt{};
  drawn.readAt(salt.data(), kSaltBytes, 0);
  out = std::make_shared<CPacketSecurityProcessor>(std::move(manager), salt);
  return ZTError::eNoError;
}

CPacketSecurityProcessor::CPacketSecurityProcessor(std::shared_ptr<CSecurityAssociationManager> manager,
                                                   const CounterSalt& salt)
    : manager_(std::move(manager)), salt_(salt) {}

namespace {

// The authentication input of a packet up to its payload.
void writePacketInputHead(const int32_t* slot, uint8_t spi, int32_t author, int32_t packetId, uint32_t plainLength,
                          const ZTMemBlock* counter, ZTMemWriter& writer) {
  if (slot != nullptr) writer.writeInt32(*slot);
  writer.writeUInt8(spi);
  writer.writeInt32(author);
  writer.writeInt32(packetId);
  writer.writeUInt32(plainLength);
  if (counter != nullptr) writer.writeBytes(counter->data(), counter->size());
}

}  // namespace

ZTResult CPacketSecurityProcessor::protect_(const PacketName& name, const ZTMemBlock& data, ZTMemBlock& out) {
  SecurityAssociationPtr sa;
  ZTResult r = manager_->lookup(name.spi, sa);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = checkPolicies(*sa);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTMemBlock counter;
  ZTMemBlock payload;
  ZTMemWriter payloadWriter(&payload);
  if (sa->encrypts()) {
    writeCounterBlock(name.author, name.packetId, salt_.data(), counter);
    r = ctrTransform(*sa, counter, data.data(), data.size(), payloadWriter);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  } else {
    payload = data;
  }
  ZTMemBlock result;
  ZTMemWriter writer(&result);
  if (sa->encrypts()) writer.writeBytes(salt_.data(), kSaltBytes);
  writer.writeBytes(payload.data(), payload.size());
  if (sa->hasIntegrity()) {
    ZTMemBlock input;
    ZTMemWriter inputWriter(&input);
    writePacketInputHead(name.slot, name.spi, name.author, name.packetId, data.size(),
                         sa->encrypts() ? &counter : nullptr, inputWriter);
    inputWriter.writeBytes(payload.data(), payload.size());
    FoldedCode code{};
    r = foldedMac(*sa, input, code);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    writer.writeBytes(code.data(), kCodeBytes);
  }
  out = result;
  return ZTError::eNoError;
}

ZTResult CPacketSecurityProcessor::processPacket_(const PacketName& name, const ZTMemBlock& data, ZTMemBlock& out) {
  SecurityAssociationPtr sa;
  ZTResult r = manager_->lookup(name.spi, sa);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (!sa->encrypts() && !sa->hasIntegrity()) {
    out = data;
    return ZTError::eNoError;
  }
  r = checkPolicies(*sa);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  const uint32_t head = sa->encrypts() ? kSaltBytes : 0;
  const uint32_t tail = sa->hasIntegrity() ? kCodeBytes : 0;
  // Data too short to hold its salt and code cannot be authentic.
  if (data.size() < head + tail) return ztErrorAt(ZTError::eSomeError, u"Packet integrity check failed", ZT_HERE);
  const uint8_t* payload = data.data() + head;
  const uint32_t payloadSize = data.size() - head - tail;
  ZTMemBlock counter;
  ZTMemBlock plain;
  ZTMemWriter plainWriter(&plain);
  if (sa->encrypts()) {
    writeCounterBlock(name.author, name.packetId, data.data(), counter);
    r = ctrTransform(*sa, counter, payload, payloadSize, plainWriter);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  } else {
    plainWriter.writeBytes(payload, payloadSize);
  }
  if (sa->hasIntegrity()) {
    ZTMemBlock input;
    ZTMemWriter inputWriter(&input);
    writePacketInputHead(name.slot, name.spi, name.author, name.packetId, plain.size(),
                         sa->encrypts() ? &counter : nullptr, inputWriter);
    inputWriter.writeBytes(payload, payloadSize);
    FoldedCode code{};
    r = foldedMac(*sa, input, code);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    const uint8_t* received = data.data() + data.size() - kCodeBytes;
    if (!sameCode(received, code)) {
      ztLog(ZTLogLevel::eError, nullptr, kPspCategory,
            u"%s integrity check failed on %d's #%d (spi:%d); expected:%s got:%s",
            u"CPacketSecurityProcessor::processPacket_()", name.author, name.packetId, static_cast<int32_t>(name.spi),
            codeHex(received, kCodeBytes).c_str(), codeHex(code.data(), kCodeBytes).c_str());
      return ztErrorAt(ZTError::eSomeError, u"Packet integrity check failed", ZT_HERE);
    }
  }
  out = plain;
  return ZTError::eNoError;
}

ZTResult CPacketSecurityProcessor::protectPacket(int32_t spi, int32_t author, int32_t packetId, const ZTMemBlock& data,
                                                 ZTMemBlock& out) {
  return protect_({spiOf(spi), author, packetId, nullptr}, data, out);
}

ZTResult CPacketSecurityProcessor::protectSlottedPacket(int32_t spi, int32_t author, int32_t packetId, int32_t slot,
                                                        const ZTMemBlock& data, ZTMemBlock& out) {
  return protect_({spiOf(spi), author, packetId, &slot}, data, out);
}

ZTResult CPacketSecurityProcessor::unprotectPacket(int32_t spi, int32_t author, int32_t packetId,
                                                   const ZTMemBlock& data, ZTMemBlock& out) {
  return processPacket_({spiOf(spi), author, packetId, nullptr}, data, out);
}

ZTResult CPacketSecurityProcessor::unprotectSlottedPacket(int32_t spi, int32_t author, int32_t packetId, int32_t slot,
                                                          const ZTMemBlock& data, ZTMemBlock& out) {
  return processPacket_({spiOf(spi), author, packetId, &slot}, data, out);
}

namespace {

ZTResult epochCode(const CSecurityAssociation& sa, const types::ChannelUUId& channel, int32_t epochNumber,
                   const EpochIdSet& active, FoldedCode& code) {
  ZTMemBlock input;
  ZTMemWriter writer(&input);
  writer.writeInt32(channel.author);
  writer.writeInt32(channel.channel);
  writer.writeInt32(epochNumber);
  for (int32_t id : active) writer.writeInt32(id);
  ZTResult r = foldedMac(sa, input, code);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return ZTError::eNoError;
}

uint64_t tagOf(uint8_t spi, const FoldedCode& code) {
  uint64_t tag = static_cast<uint64_t>(spi) << 56;
  for (uint32_t i = 0; i < kCodeBytes; ++i) tag |= static_cast<uint64_t>(code[i]) << (48 - 8 * i);
  return tag;
}

}  // namespace

ZTResult CPacketSecurityProcessor::protectEpoch(int32_t spi, const types::ChannelUUId& channel, int32_t epochNumber,
                                                const EpochIdSet& active, uint64_t& tag) {
  const uint8_t s = spiOf(spi);
  SecurityAssociationPtr sa;
  ZTResult r = manager_->lookup(s, sa);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // Epoch associations carry integrity only.
  if (sa->encrypts()) return ztErrorAt(ZTError::eVerifyFailed, ZT_HERE);
  FoldedCode code{};
  if (sa->hasIntegrity()) {
    r = checkPolicies(*sa);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    r = epochCode(*sa, channel, epochNumber, active, code);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  tag = tagOf(s, code);
  return ZTError::eNoError;
}

ZTResult CPacketSecurityProcessor::checkEpoch(uint64_t tag, const types::ChannelUUId& channel, int32_t epochNumber,
                                              const EpochIdSet& active, uint8_t& spi) {
  const uint8_t s = static_cast<uint8_t>(tag >> 56);
  SecurityAssociationPtr sa;
  ZTResult r = manager_->lookup(s, sa);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (sa->hasIntegrity()) {
    r = checkPolicies(*sa);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    FoldedCode code{};
    r = epochCode(*sa, channel, epochNumber, active, code);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    FoldedCode received{};
    for (uint32_t i = 0; i < kCodeBytes; ++i) received[i] = static_cast<uint8_t>(tag >> (48 - 8 * i));
    if (!sameCode(received.data(), code)) {
      ztLog(ZTLogLevel::eError, nullptr, kPspCategory,
            u"%s integrity check failed on (%d,%d) #%d (spi=%d); expected:%s got:%s",
            u"CPacketSecurityProcessor::processEpoch()", channel.author, channel.channel, epochNumber,
            static_cast<int32_t>(s), codeHex(received.data(), kCodeBytes).c_str(),
            codeHex(code.data(), kCodeBytes).c_str());
      return ztErrorAt(ZTError::eSomeError, u"Epoch integrity check failed", ZT_HERE);
    }
  }
  spi = s;
  return ZTError::eNoError;
}

}  // namespace comm::mcapi::security
