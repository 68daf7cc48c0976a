/*
 * Encrypts and authenticates packets, and authenticates epochs, with the association that an SPI
 * selects in the shared manager. Both packet directions build the same counter block and the same
 * authentication head from the packet's name, so a change to either layout must reach `protect_`
 * and `processPacket_` together. Encryption comes before authentication: the code covers the
 * encrypted payload. Epochs are not encrypted; their SPI and code travel in one 64-bit tag. The
 * processor's own state is the manager pointer and a salt that stays fixed after construction.
 */
#include "session/security/PacketSecurityProcessor.h"

#include <cstring>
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

// Refuses policies that the code below cannot carry out. An association may hold other values, and
// without this test an unknown encryption policy would still be run through AES-128 counter mode.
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

constexpr uint32_t kCounterBytes = 16;
// Slot, SPI, author, packet id, plain length and counter block.
constexpr uint32_t kPacketHeadRoom = 4 + 1 + 4 + 4 + 4 + kCounterBytes;

using CounterBlock = std::array<uint8_t, kCounterBytes>;

// Writes big-endian and answers the position after the value, so calls can be nested to append
// fields. The unsigned cast keeps the shifts well defined for negative values: -1 becomes FF FF FF
// FF.
uint8_t* putInt32(uint8_t* at, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  at[0] = static_cast<uint8_t>(v >> 24);
  at[1] = static_cast<uint8_t>(v >> 16);
  at[2] = static_cast<uint8_t>(v >> 8);
  at[3] = static_cast<uint8_t>(v);
  return at + 4;
}

// Author 1 and packet 2 give 00 00 00 01, 00 00 00 02, the four salt bytes and four zero bytes,
// which come from the value initialisation. The salt is a parameter because a sender uses its own
// and a receiver the one in the packet.
CounterBlock counterBlock(int32_t author, int32_t packetId, const uint8_t* salt) {
  CounterBlock counter{};
  uint8_t* at = putInt32(putInt32(counter.data(), author), packetId);
  std::memcpy(at, salt, kSaltBytes);
  return counter;
}

// Encrypting and decrypting are one transform in counter mode; the input is `count` bytes of
// `block` from `base` on.
ZTResult ctrTransform(const CSecurityAssociation& association, const CounterBlock& counter, const ZTMemBlock& block,
                      uint32_t base, uint32_t count, ZTMemWriter& output) {
  const ZTMemBlock iv(counter.data(), kCounterBytes);
  ZTMemReader ivReader(&iv);
  std::shared_ptr<IEncryptor> cipher;
  ZTResult r = ZTAes128QelCtrEncryptor::create(association.encryptionKey(), ivReader, cipher);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // The end is a position and not a length. For a received packet the range leaves out the salt
  // before the payload and the code after it.
  ZTMemReader reader(&block, base, base + count);
  const ZTResultCode code = cipher->encrypt(reader, output);
  if (code != ZTError::eNoError) return ztErrorAt(code, ZT_HERE);
  return ZTError::eNoError;
}

// The association's HMAC-SHA1 over what `feed` gives the computation, its 20 bytes folded by
// exclusive or into 4.
template <typename Feed>
ZTResult foldedMac(const CSecurityAssociation& association, Feed&& feed, FoldedCode& folded) {
  const std::shared_ptr<ZTOpensslHmac>& hmac = association.integrityMac();
  // An association without a usable keyed MAC has kept the reason, and that is what gets reported.
  // `eBadParameter` stands in when no error was recorded, so that a missing MAC never looks like a
  // success.
  if (!hmac) {
    const ZTResult& refused = association.integrityMacResult();
    return ztResultAt(refused.isError() ? refused : ZTResult(ZTError::eBadParameter), ZT_HERE);
  }
  ZTOpensslHmac::Computation computation(*hmac);
  const ZTResultCode fed = feed(computation);
  if (fed != ZTError::eNoError) return ztErrorAt(fed, ZT_HERE);
  uint8_t code[ZTOpensslHmac::kMaxDigestBytes];
  uint32_t produced = 0;
  const ZTResultCode made = computation.finish(code, sizeof(code), produced);
  if (made != ZTError::eNoError) return ztErrorAt(made, ZT_HERE);
  // A digest that is not a whole number of 4-byte groups would fold unevenly, so it is refused.
  if (produced % kCodeBytes != 0) return ztErrorAt(ZTError::eBadProtocol, ZT_HERE);
  folded.fill(0);
  // With 20 digest bytes, folded byte 0 is the exclusive or of digest bytes 0, 4, 8, 12 and 16,
  // byte 1 that of 1, 5, 9, 13 and 17, and so on.
  for (uint32_t i = 0; i < produced; ++i) folded[i % kCodeBytes] ^= code[i];
  return ZTError::eNoError;
}

// A packet's code: the head, then the payload.
ZTResult packetMac(const CSecurityAssociation& association, const uint8_t* head, uint32_t headSize,
                   const uint8_t* payload, uint32_t payloadSize, FoldedCode& folded) {
  return foldedMac(
      association,
      [&](ZTOpensslHmac::Computation& computation) {
        // The first failing update is the one returned, and `foldedMac` then stops before
        // finishing the computation.
        const ZTResultCode fed = computation.update(head, headSize);
        return fed != ZTError::eNoError ? fed : computation.update(payload, payloadSize);
      },
      folded);
}

// Gathers the differences of all four bytes before deciding. Leaving the loop at the first
// mismatch would let the running time tell how many leading bytes were right.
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
  // Drawn once for the processor's life. Under one key and salt, only author and packet id tell
  // counter blocks apart, so a pair must not be used again for different data: counter mode would
  // repeat its keystream.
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

// The authentication input of a packet up to its payload; answers its length.
uint32_t packetInputHead(const int32_t* slot, uint8_t spi, int32_t author, int32_t packetId, uint32_t plainLength,
                         const CounterBlock* counter, uint8_t (&head)[kPacketHeadRoom]) {
  uint8_t* at = head;
  // An absent slot adds no bytes, which is different from slot 0, which adds four. The head is 13
  // bytes with neither slot nor counter block, and 33 with both, exactly the size of the buffer.
  if (slot != nullptr) at = putInt32(at, *slot);
  *at++ = spi;
  // The length is that of the data before encryption. Counter mode keeps the length, so sender and
  // receiver arrive at the same number.
  at = putInt32(putInt32(putInt32(at, author), packetId), static_cast<int32_t>(plainLength));
  if (counter != nullptr) {
    std::memcpy(at, counter->data(), kCounterBytes);
    at += kCounterBytes;
  }
  return static_cast<uint32_t>(at - head);
}

}  // namespace

ZTResult CPacketSecurityProcessor::protect_(const PacketName& name, const ZTMemBlock& data, ZTMemBlock& out) {
  // The result is written into `out` as it is made.
  if (&out == &data) return protect_(name, ZTMemBlock(data), out);
  SecurityAssociationPtr sa;
  ZTResult r = manager_->lookup(name.spi, sa);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = checkPolicies(*sa);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  const bool encrypts = sa->encrypts();
  CounterBlock counter{};
  ZTMemBlock encrypted;
  // Points at the caller's data or at the encrypted copy, so the later steps need not know which,
  // and unencrypted data is not copied an extra time.
  const ZTMemBlock* payload = &data;
  if (encrypts) {
    counter = counterBlock(name.author, name.packetId, salt_.data());
    ZTMemWriter writer(&encrypted);
    r = ctrTransform(*sa, counter, data, 0, data.size(), writer);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    payload = &encrypted;
  }
  FoldedCode code{};
  if (sa->hasIntegrity()) {
    uint8_t head[kPacketHeadRoom];
    const uint32_t headSize =
        packetInputHead(name.slot, name.spi, name.author, name.packetId, data.size(), encrypts ? &counter : nullptr, head);
    // Covers the payload in the form in which it is sent. The salt gets no field of its own here,
    // but is covered as part of the counter block.
    r = packetMac(*sa, head, headSize, payload->data(), payload->size(), code);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  const uint32_t saltSize = encrypts ? kSaltBytes : 0;
  const uint32_t codeSize = sa->hasIntegrity() ? kCodeBytes : 0;
  // Ten bytes of data become 18 with encryption and integrity, 14 with one of the two and 10 with
  // neither. `out` is first touched here, so the earlier failures leave it unchanged.
  const ZTResultCode sized = out.resizeForOverwrite(saltSize + payload->size() + codeSize);
  if (sized != ZTError::eNoError) return ztErrorAt(sized, ZT_HERE);
  uint8_t* at = out.data();
  if (saltSize) std::memcpy(at, salt_.data(), saltSize);
  if (payload->size()) std::memcpy(at + saltSize, payload->data(), payload->size());
  if (codeSize) std::memcpy(at + saltSize + payload->size(), code.data(), codeSize);
  return ZTError::eNoError;
}

ZTResult CPacketSecurityProcessor::processPacket_(const PacketName& name, const ZTMemBlock& data, ZTMemBlock& out) {
  // Same guard as in `protect_`: `payload` points into `data` until the final assignment.
  if (&out == &data) return processPacket_(name, ZTMemBlock(data), out);
  SecurityAssociationPtr sa;
  ZTResult r = manager_->lookup(name.spi, sa);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // With neither protection there is no salt or code to strip, so the data is handed on whole.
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
  // The size test above keeps this unsigned subtraction from wrapping. Eight bytes with both
  // protections are accepted and leave an empty payload.
  const uint32_t payloadSize = data.size() - head - tail;
  CounterBlock counter{};
  ZTMemBlock plain;
  if (sa->encrypts()) {
    // Uses the sender's salt from the front of the packet, since `salt_` belongs to this processor
    // and would give another keystream.
    counter = counterBlock(name.author, name.packetId, data.data());
    ZTMemWriter plainWriter(&plain);
    r = ctrTransform(*sa, counter, data, head, payloadSize, plainWriter);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  // Decryption has already run, but its result is still in the local `plain`. It reaches `out`
  // only after the code has matched, so a forged packet yields no plain text to the caller.
  if (sa->hasIntegrity()) {
    uint8_t input[kPacketHeadRoom];
    const uint32_t inputSize = packetInputHead(name.slot, name.spi, name.author, name.packetId,
                                               sa->encrypts() ? plain.size() : payloadSize,
                                               sa->encrypts() ? &counter : nullptr, input);
    FoldedCode code{};
    r = packetMac(*sa, input, inputSize, payload, payloadSize, code);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    // The code is the last field, so it is found from the end whatever the payload's length.
    const uint8_t* received = data.data() + data.size() - kCodeBytes;
    if (!sameCode(received, code)) {
      ztLog(ZTLogLevel::eError, nullptr, kPspCategory,
            u"%s integrity check failed on %d's #%d (spi:%d); expected:%s got:%s",
            u"CPacketSecurityProcessor::processPacket_()", name.author, name.packetId, static_cast<int32_t>(name.spi),
            codeHex(received, kCodeBytes).c_str(), codeHex(code.data(), kCodeBytes).c_str());
      return ztErrorAt(ZTError::eSomeError, u"Packet integrity check failed", ZT_HERE);
    }
  }
  if (sa->encrypts()) {
    out = plain;
    return ZTError::eNoError;
  }
  r = out.assign(payload, payloadSize);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult CPacketSecurityProcessor::protectPacket(int32_t spi, int32_t author, int32_t packetId, const ZTMemBlock& data,
                                                 ZTMemBlock& out) {
  return protect_({spiOf(spi), author, packetId, nullptr}, data, out);
}

ZTResult CPacketSecurityProcessor::protectSlottedPacket(int32_t spi, int32_t author, int32_t packetId, int32_t slot,
                                                        const ZTMemBlock& data, ZTMemBlock& out) {
  // The name holds a pointer to this parameter, which is valid because `protect_` finishes before
  // the call returns. A packet protected with a slot must be opened with the same one, as the slot
  // is part of the authenticated head.
  return protect_({spiOf(spi), author, packetId, &slot}, data, out);
}

ZTResult CPacketSecurityProcessor::unprotectPacket(int32_t spi, int32_t author, int32_t packetId,
                                                   const ZTMemBlock& data, ZTMemBlock& out) {
  // The null slot must match how the packet was protected; giving a slot on one side only changes
  // the code's input.
  return processPacket_({spiOf(spi), author, packetId, nullptr}, data, out);
}

ZTResult CPacketSecurityProcessor::unprotectSlottedPacket(int32_t spi, int32_t author, int32_t packetId, int32_t slot,
                                                          const ZTMemBlock& data, ZTMemBlock& out) {
  return processPacket_({spiOf(spi), author, packetId, &slot}, data, out);
}

namespace {

ZTResult epochCode(const CSecurityAssociation& sa, const types::ChannelUUId& channel, int32_t epochNumber,
                   const EpochIdSet& active, FoldedCode& code) {
  const auto feed = [&](ZTOpensslHmac::Computation& computation) {
    // A chunk at a time, so that no size of the set makes the input allocate.
    uint8_t chunk[256];
    // Twelve bytes of fixed fields come first, so an empty set still authenticates the channel and
    // the epoch number.
    uint8_t* at = putInt32(putInt32(putInt32(chunk, channel.author), channel.channel), epochNumber);
    for (int32_t id : active) {
      // The chunk size is a multiple of 4, so the position meets the end exactly. The fixed fields
      // and 61 ids fill 256 bytes; a 62nd id sends the full chunk first and starts a new one. Ids
      // go in the set's iteration order, which both ends must share.
      if (at == chunk + sizeof(chunk)) {
        const ZTResultCode fed = computation.update(chunk, sizeof(chunk));
        if (fed != ZTError::eNoError) return fed;
        at = chunk;
      }
      at = putInt32(at, id);
    }
    // Never an empty update: a chunk is sent inside the loop only when another id is about to
    // follow it.
    return computation.update(chunk, static_cast<size_t>(at - chunk));
  };
  ZTResult r = foldedMac(sa, feed, code);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return ZTError::eNoError;
}

// SPI 5 with code 11 22 33 44 gives 0x0511223344000000. The casts to 64 bits come before the
// shifts, which would otherwise exceed the width of the promoted type.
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
  // Stays zero for an association without integrity, so the tag then carries just the SPI in its
  // top byte.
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
  // The association must be known before anything can be computed, so the SPI is taken from the
  // tag first. It is only a claim by the sender until the code has matched.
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
    // Undoes the placement in `tagOf`: 0x0511223344000000 gives 11 22 33 44.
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
  // Written on success only, so a caller cannot pick up the SPI of a tag that failed.
  spi = s;
  return ZTError::eNoError;
}

}  // namespace comm::mcapi::security
