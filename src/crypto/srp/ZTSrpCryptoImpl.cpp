/*
 * Holds the SRP arithmetic and hashing that builds on shared members: the random exponent, u, x,
 * the proofs M1 and M2 and their comparison. Each hash input is gathered in a memory block as
 * plain concatenation, hashed by digest and, for u and x, turned back into a number. M1 = H(A, B,
 * S) and M2 = H(A, M1, S), so S must exist before either and M1 before M2. Local blocks that take
 * in the password or S are marked secure before the first write.
 */
#include "crypto/srp/ZTSrpCryptoImpl.h"

#include <openssl/crypto.h>

#include "crypto/core/CryptoSupport.h"
#include "crypto/core/IHash.h"
#include "crypto/primitives/ZTRng.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"

using qelcrypto::presenceCheckFailed;

ZTSrpCryptoImpl::ZTSrpCryptoImpl() : _maxTries(1000) {
  _M1.setSecure(true);
  _M2.setSecure(true);
}

ZTSrpCryptoImpl::~ZTSrpCryptoImpl() = default;

ZTResult ZTSrpCryptoImpl::writeNumbers(ZTMemWriter& writer, std::initializer_list<const ZTBigInt::Ptr*> numbers) {
  for (const ZTBigInt::Ptr* number : numbers) QELCRYPTO_RETURN_IF_ERROR((*number)->toBytes(writer));
  return ZTError::eNoError;
}

ZTResult ZTSrpCryptoImpl::digest(const ZTMemBlock& data, ZTMemBlock& out) {
  if (!_hash) return presenceCheckFailed(u"_hash != 0", ZT_HERE);
  // Emptied first so that a repeated computeM1 or computeM2 replaces the old proof; that one is
  // gone even when the hash then fails.
  QELCRYPTO_RETURN_IF_ERROR(out.resize(0));
  ZTMemReader reader(&data);
  ZTMemWriter writer(&out);
  QELCRYPTO_RETURN_IF_ERROR(_hash->hash(reader, writer));
  return ZTError::eNoError;
}

ZTResult ZTSrpCryptoImpl::makeMultiplier(ZTBigInt::Ptr& k) {
  QELCRYPTO_RETURN_IF_ERROR(_biFactory->createFromDecimalString(ZTAsciiString(qelcrypto::srp::kMultiplier), k));
  return ZTError::eNoError;
}

ZTResult ZTSrpCryptoImpl::computeX(ZTMemReader& salt, const ZTUTF8String& username, const ZTUTF8String& password,
                                   ZTBigInt::Ptr& x) {
  if (!_biFactory) return presenceCheckFailed(u"_biFactory != 0", ZT_HERE);
  // The block holds the password: wiped with it.
  ZTMemBlock data;
  data.setSecure(true);
  ZTMemWriter writer(&data);
  // The order salt, name, password is part of the result: a verifier made from another order would
  // not match this x.
  QELCRYPTO_RETURN_IF_ERROR(writer.copyFrom(salt, salt.remaining()));
  QELCRYPTO_RETURN_IF_ERROR(writer.writeBytes(username.data(), static_cast<uint32_t>(username.byteLength())));
  QELCRYPTO_RETURN_IF_ERROR(writer.writeBytes(password.data(), static_cast<uint32_t>(password.byteLength())));
  ZTMemBlock hashed;
  hashed.setSecure(true);
  QELCRYPTO_RETURN_IF_ERROR(digest(data, hashed));
  ZTMemReader reader(&hashed);
  QELCRYPTO_RETURN_IF_ERROR(_biFactory->createFromBytes(reader, x));
  return ZTError::eNoError;
}

ZTResult ZTSrpCryptoImpl::generateEphemeralValue() {
  if (!_N) return presenceCheckFailed(u"_N != 0", ZT_HERE);
  if (!_g) return presenceCheckFailed(u"_g != 0", ZT_HERE);
  if (!_rng) return presenceCheckFailed(u"_rng != 0", ZT_HERE);
  if (!_biFactory) return presenceCheckFailed(u"_biFactory != 0", ZT_HERE);
  // before counts the draws already rejected. With the default limit of 1000, draws 0 to 1000 may
  // be accepted and the next one fails with eTooMany.
  for (int32_t before = 0;; ++before) {
    ZTBigInt::Ptr r;
    // As many bytes as N has can still hold a larger number, hence the reduction: for N = 23, a
    // byte of 200 becomes 16.
    QELCRYPTO_RETURN_IF_ERROR(_rng->getBigInt(_N->sizeBytes(), r));
    QELCRYPTO_RETURN_IF_ERROR(r->mod(_N, r));
    ZTBigInt::Ptr t;
    QELCRYPTO_RETURN_IF_ERROR(_g->modExp(r, _N, t));
    if (before > _maxTries) return ztErrorAt(ZTError::eTooMany, ZT_HERE);
    // 0 and 1 give a public value that gives the exponent away.
    if (!r->isZero() && !r->isOne() && !t->isZero()) {
      _ephemeralValue = std::move(r);
      return ZTError::eNoError;
    }
  }
}

ZTResult ZTSrpCryptoImpl::computeU() {
  if (!_A) return presenceCheckFailed(u"_A != 0", ZT_HERE);
  if (!_B) return presenceCheckFailed(u"_B != 0", ZT_HERE);
  if (!_hash) return presenceCheckFailed(u"_hash != 0", ZT_HERE);
  if (!_biFactory) return presenceCheckFailed(u"_biFactory != 0", ZT_HERE);
  ZTMemBlock data;
  ZTMemWriter writer(&data);
  QELCRYPTO_RETURN_IF_ERROR(writeNumbers(writer, {&_A, &_B}));
  ZTMemBlock hashed;
  QELCRYPTO_RETURN_IF_ERROR(digest(data, hashed));
  ZTMemReader reader(&hashed);
  ZTBigInt::Ptr u;
  QELCRYPTO_RETURN_IF_ERROR(_biFactory->createFromBytes(reader, u));
  // _u changes only here, at the end; setB relies on that when an earlier step fails.
  _u = std::move(u);
  return ZTError::eNoError;
}

ZTResult ZTSrpCryptoImpl::computeM1() {
  if (!_A) return presenceCheckFailed(u"_A != 0", ZT_HERE);
  if (!_B) return presenceCheckFailed(u"_B != 0", ZT_HERE);
  if (!_S) return presenceCheckFailed(u"_S != 0", ZT_HERE);
  ZTMemBlock data;
  data.setSecure(true);
  ZTMemWriter writer(&data);
  QELCRYPTO_RETURN_IF_ERROR(writeNumbers(writer, {&_A, &_B, &_S}));
  QELCRYPTO_RETURN_IF_ERROR(digest(data, _M1));
  return ZTError::eNoError;
}

ZTResult ZTSrpCryptoImpl::computeM2() {
  if (!_A) return presenceCheckFailed(u"_A != 0", ZT_HERE);
  if (!_S) return presenceCheckFailed(u"_S != 0", ZT_HERE);
  ZTMemBlock data;
  data.setSecure(true);
  ZTMemWriter writer(&data);
  QELCRYPTO_RETURN_IF_ERROR(writeNumbers(writer, {&_A}));
  // M1 is taken as stored, not recomputed: computeM1 must have run for the same A, B and S.
  QELCRYPTO_RETURN_IF_ERROR(writer.writeBytes(_M1.data(), _M1.size()));
  QELCRYPTO_RETURN_IF_ERROR(writeNumbers(writer, {&_S}));
  QELCRYPTO_RETURN_IF_ERROR(digest(data, _M2));
  return ZTError::eNoError;
}

// Recomputes M1 from the present A, B and S, while getM1 repeats the stored proof and refuses when
// there is none.
ZTResult ZTSrpCryptoImpl::writeM1(ZTMemWriter& writer) {
  QELCRYPTO_RETURN_IF_ERROR(computeM1());
  QELCRYPTO_RETURN_IF_ERROR(writer.writeBytes(_M1.data(), _M1.size()));
  return ZTError::eNoError;
}

ZTResult ZTSrpCryptoImpl::getM1(ZTMemWriter& writer) {
  if (_M1.size() == 0) return presenceCheckFailed(u"_M1.getSize() != 0", ZT_HERE);
  QELCRYPTO_RETURN_IF_ERROR(writer.writeBytes(_M1.data(), _M1.size()));
  return ZTError::eNoError;
}

ZTResult ZTSrpCryptoImpl::writeM2(ZTMemWriter& writer) {
  QELCRYPTO_RETURN_IF_ERROR(computeM2());
  QELCRYPTO_RETURN_IF_ERROR(writer.writeBytes(_M2.data(), _M2.size()));
  return ZTError::eNoError;
}

ZTResult ZTSrpCryptoImpl::getM2(ZTMemWriter& writer) {
  QELCRYPTO_RETURN_IF_ERROR(writer.writeBytes(_M2.data(), _M2.size()));
  return ZTError::eNoError;
}

ZTResult ZTSrpCryptoImpl::getSessionKey(ZTMemWriter& writer) {
  if (!_S) return presenceCheckFailed(u"_S != 0", ZT_HERE);
  // Marked before S is written. The key is S itself as bytes, not a hash of it.
  qelcrypto::markSecure(writer);
  QELCRYPTO_RETURN_IF_ERROR(_S->toBytes(writer));
  return ZTError::eNoError;
}

// Limits the draws of generateEphemeralValue: 0 leaves a single one, and a negative value makes it
// fail on its first draw with eTooMany.
ZTResult ZTSrpCryptoImpl::setMaxTries(int32_t maxTries) {
  _maxTries = maxTries;
  return ZTError::eNoError;
}

// Both readers must have exactly the same number of bytes left. With 20 of our own, 19 or 21
// received give eVerifyFailed and move neither reader; 20 differing bytes give eAuthFailed after
// both moved on by 20.
ZTResult ZTSrpCryptoImpl::compareProofs(ZTMemReader& own, ZTMemReader& received) {
  const uint32_t count = own.remaining();
  if (received.remaining() != count) return ztErrorAt(ZTError::eVerifyFailed, ZT_HERE);
  // Constant time, so that the time taken tells a forger nothing about a partial match.
  const bool equal = count == 0 || CRYPTO_memcmp(own.getReadPointer(), received.getReadPointer(), count) == 0;
  QELCRYPTO_RETURN_IF_ERROR(own.skip(count));
  QELCRYPTO_RETURN_IF_ERROR(received.skip(count));
  if (!equal) return ztErrorAt(ZTSecurityError::eAuthFailed, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult ZTSrpCryptoImpl::verifyProof(const ZTMemBlock& own, ZTMemReader& received) {
  // Without this, an own proof never computed would equal an empty received one, since
  // compareProofs accepts two empty inputs.
  if (own.size() == 0) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTMemReader reader(&own);
  QELCRYPTO_RETURN_IF_ERROR(compareProofs(reader, received));
  return ZTError::eNoError;
}
