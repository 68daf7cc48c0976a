/*
 * Computes the client's half of an SRP login: the public value A, x from the password, u and the
 * shared secret S. State builds up in members, so order matters: generateEphemeralValue, then
 * computePublicValue, then setB, because u hashes A and B; setSalt supplies x at any time before
 * computeS. The proofs follow from A, B and S in the base class, and verifyM2 tests the server's
 * answer. computePublicValue, setSalt and computeS store their result only on success, so a failed
 * call keeps the earlier value.
 */
#include "crypto/srp/ZTSrpCryptoClient.h"

#include <cstring>
#include <new>

#include "crypto/core/CryptoSupport.h"
#include "runtime/core/ZTMemReader.h"

using qelcrypto::parameterCheckFailed;
using qelcrypto::presenceCheckFailed;

namespace {
// Compares lengths first; two empty strings match without their data pointers being read.
bool sameBytes(const ZTNarrowStringBase& a, const ZTNarrowStringBase& b) {
  return a.byteLength() == b.byteLength() &&
         (a.byteLength() == 0 || std::memcmp(a.data(), b.data(), static_cast<size_t>(a.byteLength())) == 0);
}
}  // namespace

ZTResult ZTSrpCryptoClient::create(const std::shared_ptr<ZTBigIntFactory>& factory, const std::shared_ptr<ZTRng>& rng,
                                   const std::shared_ptr<IHash>& hash, const ZTNarrowStringBase& N,
                                   const ZTNarrowStringBase& g, const ZTUTF8String& username,
                                   const ZTUTF8String& password, std::shared_ptr<ZTSrpCryptoClient>& out) {
  if (!factory) return parameterCheckFailed(u"biFactory != 0", ZT_HERE);
  if (N.byteLength() == 0) return parameterCheckFailed(u"N != 0", ZT_HERE);
  if (g.byteLength() == 0) return parameterCheckFailed(u"g != 0", ZT_HERE);
  ZTBigInt::Ptr n, generator;
  QELCRYPTO_RETURN_IF_ERROR(factory->createFromHexString(N, n));
  QELCRYPTO_RETURN_IF_ERROR(factory->createFromHexString(g, generator));
  QELCRYPTO_RETURN_IF_ERROR(create(factory, rng, hash, n, generator, username, password, out));
  return ZTError::eNoError;
}

ZTResult ZTSrpCryptoClient::create(const std::shared_ptr<ZTBigIntFactory>& factory, const std::shared_ptr<ZTRng>& rng,
                                   const std::shared_ptr<IHash>& hash, const ZTBigInt::Ptr& N, const ZTBigInt::Ptr& g,
                                   const ZTUTF8String& username, const ZTUTF8String& password,
                                   std::shared_ptr<ZTSrpCryptoClient>& out) {
  if (!rng) return parameterCheckFailed(u"rng != 0", ZT_HERE);
  if (!hash) return parameterCheckFailed(u"hash != 0", ZT_HERE);
  // out is set only after init succeeded, so a failed create leaves it as it was.
  std::shared_ptr<ZTSrpCryptoClient> made(new (std::nothrow) ZTSrpCryptoClient());
  if (!made) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  QELCRYPTO_RETURN_IF_ERROR(made->init(factory, rng, hash, N, g, username, password));
  out = std::move(made);
  return ZTError::eNoError;
}

// Marked before init copies the password in.
ZTSrpCryptoClient::ZTSrpCryptoClient() { _password.setSecure(true); }

ZTResult ZTSrpCryptoClient::init(const std::shared_ptr<ZTBigIntFactory>& factory, const std::shared_ptr<ZTRng>& rng,
                                 const std::shared_ptr<IHash>& hash, const ZTBigInt::Ptr& N, const ZTBigInt::Ptr& g,
                                 const ZTUTF8String& username, const ZTUTF8String& password) {
  _N = N;
  _g = g;
  _biFactory = factory;
  _rng = rng;
  _hash = hash;
  _username = username;
  _password = password;
  // A copy cut short (memory ran out) would authenticate with the wrong secret.
  if (!sameBytes(_username, username)) return presenceCheckFailed(u"_username == username", ZT_HERE);
  if (!sameBytes(_password, password)) return presenceCheckFailed(u"_password == password", ZT_HERE);
  return ZTError::eNoError;
}

ZTResult ZTSrpCryptoClient::computePublicValue() {
  if (!_g) return presenceCheckFailed(u"_g != 0", ZT_HERE);
  if (!_N) return presenceCheckFailed(u"_N != 0", ZT_HERE);
  if (!_ephemeralValue) return presenceCheckFailed(u"_ephemeralValue != 0", ZT_HERE);
  ZTBigInt::Ptr A;
  QELCRYPTO_RETURN_IF_ERROR(_g->modExp(_ephemeralValue, _N, A));
  _A = std::move(A);
  return ZTError::eNoError;
}

// x is fixed by this call from the name and password held now, so setUsername has to come before
// it.
ZTResult ZTSrpCryptoClient::setSalt(ZTMemReader& salt) {
  if (!_biFactory) return presenceCheckFailed(u"_biFactory != 0", ZT_HERE);
  ZTBigInt::Ptr x;
  QELCRYPTO_RETURN_IF_ERROR(computeX(salt, _username, _password, x));
  _x = std::move(x);
  return ZTError::eNoError;
}

ZTResult ZTSrpCryptoClient::setB(const ZTBigInt::Ptr& B) {
  if (!B) return parameterCheckFailed(u"B != 0", ZT_HERE);
  if (!_N) return presenceCheckFailed(u"_N != 0", ZT_HERE);
  ZTBigInt::Ptr reduced;
  // Only the test uses the reduced value; B is stored as received, and u and M1 are hashed from
  // that form. With N = 23, a B of 46 reduces to 0 and is refused.
  QELCRYPTO_RETURN_IF_ERROR(B->mod(_N, reduced));
  // B = 0 (mod N) would let the server fix S without knowing the verifier.
  if (reduced->isZero()) return ztErrorAt(ZTSecurityError::eAuthFailed, ZT_HERE);
  // computeU reads _B, so the new value has to be in place first; these copies undo that on
  // refusal. After a failed computeU only _B needs restoring, as _u changes only on success.
  ZTBigInt::Ptr previousB = _B, previousU = _u;
  _B = B;
  ZTResult r = computeU();
  if (r.isError()) {
    _B = std::move(previousB);
    return ztResultAt(r, ZT_HERE);
  }
  // With u = 0 the secret no longer depends on the password, so the server's proof would prove
  // nothing about the verifier.
  if (_u->isZero()) {
    _B = std::move(previousB);
    _u = std::move(previousU);
    return ztErrorAt(ZTSecurityError::eAuthFailed, ZT_HERE);
  }
  return ZTError::eNoError;
}

ZTResult ZTSrpCryptoClient::computeS() {
  if (!_g) return parameterCheckFailed(u"_g != 0", ZT_HERE);
  if (!_N || !_ephemeralValue || !_u || !_biFactory || !_x || !_B)
    return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  // With sample numbers N = 23, g = 5, k = 3, x = 6, ephemeral value 4, u = 2 and B = 11: t is 5^6
  // mod 23 = 8, then 3 * 8 mod 23 = 1; d is 11 - 1 = 10; e is 2 * 6 + 4 = 16; S is 10^16 mod 23 =
  // 4.
  ZTBigInt::Ptr k, t, d, e, S;
  QELCRYPTO_RETURN_IF_ERROR(makeMultiplier(k));
  QELCRYPTO_RETURN_IF_ERROR(_g->modExp(_x, _N, t));
  QELCRYPTO_RETURN_IF_ERROR(k->multiply(t, t));
  QELCRYPTO_RETURN_IF_ERROR(t->mod(_N, t));
  QELCRYPTO_RETURN_IF_ERROR(_B->subtract(t, d));
  QELCRYPTO_RETURN_IF_ERROR(d->mod(_N, d));
  // e stays unreduced: exponents do not wrap at N, so a mod N here would give a different S.
  QELCRYPTO_RETURN_IF_ERROR(_u->multiply(_x, e));
  QELCRYPTO_RETURN_IF_ERROR(_ephemeralValue->add(e, e));
  // modExp takes a negative base as its residue in [0, N).
  QELCRYPTO_RETURN_IF_ERROR(d->modExp(e, _N, S));
  _S = std::move(S);
  return ZTError::eNoError;
}

ZTResult ZTSrpCryptoClient::verifyM2(ZTMemReader& received) {
  // Checked like M1: an empty proof would otherwise match the empty M2 of a client that computed
  // none.
  QELCRYPTO_RETURN_IF_ERROR(verifyProof(_M2, received));
  return ZTError::eNoError;
}
