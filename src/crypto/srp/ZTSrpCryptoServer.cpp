#include "crypto/srp/ZTSrpCryptoServer.h"

#include <new>

#include "crypto/core/CryptoSupport.h"
#include "runtime/core/ZTMemReader.h"

using qelcrypto::presenceCheckFailed;

ZTResult ZTSrpCryptoServer::create(const std::shared_ptr<ZTBigIntFactory>& factory, const std::shared_ptr<ZTRng>& rng,
                                   const std::shared_ptr<IHash>& hash, const ZTNarrowStringBase& N,
                                   const ZTNarrowStringBase& g, std::shared_ptr<ZTSrpCryptoServer>& out) {
  if (!factory) return qelcrypto::parameterCheckFailed(u"factory != 0", ZT_HERE);
  ZTBigInt::Ptr n, generator;
  QELCRYPTO_RETURN_IF_ERROR(factory->createFromHexString(N, n));
  QELCRYPTO_RETURN_IF_ERROR(factory->createFromHexString(g, generator));
  QELCRYPTO_RETURN_IF_ERROR(create(factory, rng, hash, n, generator, out));
  return ZTError::eNoError;
}

ZTResult ZTSrpCryptoServer::create(const std::shared_ptr<ZTBigIntFactory>& factory, const std::shared_ptr<ZTRng>& rng,
                                   const std::shared_ptr<IHash>& hash, const ZTBigInt::Ptr& N, const ZTBigInt::Ptr& g,
                                   std::shared_ptr<ZTSrpCryptoServer>& out) {
  std::shared_ptr<ZTSrpCryptoServer> made(new (std::nothrow) ZTSrpCryptoServer());
  if (!made) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  QELCRYPTO_RETURN_IF_ERROR(made->init(factory, rng, hash, N, g));
  out = std::move(made);
  return ZTError::eNoError;
}

ZTResult ZTSrpCryptoServer::init(const std::shared_ptr<ZTBigIntFactory>& factory, const std::shared_ptr<ZTRng>& rng,
                                 const std::shared_ptr<IHash>& hash, const ZTBigInt::Ptr& N, const ZTBigInt::Ptr& g) {
  _biFactory = factory;
  _rng = rng;
  _hash = hash;
  _N = N;
  _g = g;
  return ZTError::eNoError;
}

ZTResult ZTSrpCryptoServer::setVerifier(const ZTBigInt::Ptr& v) {
  _v = v;
  return ZTError::eNoError;
}

ZTResult ZTSrpCryptoServer::computePublicValue() {
  if (!_g) return presenceCheckFailed(u"_g != 0", ZT_HERE);
  if (!_N) return presenceCheckFailed(u"_N != 0", ZT_HERE);
  if (!_ephemeralValue) return presenceCheckFailed(u"_ephemeralValue != 0", ZT_HERE);
  if (!_v) return presenceCheckFailed(u"_v != 0", ZT_HERE);
  ZTBigInt::Ptr k, t1, t2, t3, B;
  QELCRYPTO_RETURN_IF_ERROR(makeMultiplier(k));
  QELCRYPTO_RETURN_IF_ERROR(_g->modExp(_ephemeralValue, _N, t1));
  QELCRYPTO_RETURN_IF_ERROR(_v->multiply(k, t2));
  QELCRYPTO_RETURN_IF_ERROR(t2->add(t1, t3));
  QELCRYPTO_RETURN_IF_ERROR(t3->mod(_N, B));
  _B = std::move(B);
  return ZTError::eNoError;
}

ZTResult ZTSrpCryptoServer::computeS() {
  if (!_v) return presenceCheckFailed(u"_v != 0", ZT_HERE);
  if (!_A) return presenceCheckFailed(u"_A != 0", ZT_HERE);
  if (!_B) return presenceCheckFailed(u"_B != 0", ZT_HERE);
  if (!_N) return presenceCheckFailed(u"_N != 0", ZT_HERE);
  if (!_g) return presenceCheckFailed(u"_g != 0", ZT_HERE);
  if (!_ephemeralValue) return presenceCheckFailed(u"_ephemeralValue != 0", ZT_HERE);
  if (!_u) return presenceCheckFailed(u"_u != 0", ZT_HERE);
  ZTBigInt::Ptr reduced;
  QELCRYPTO_RETURN_IF_ERROR(_A->mod(_N, reduced));
  // A = 0 (mod N) would make S = 0 whatever the password: the client proves nothing.
  if (reduced->isZero()) return ztErrorAt(ZTSecurityError::eAuthFailed, ZT_HERE);
  ZTBigInt::Ptr t, S;
  QELCRYPTO_RETURN_IF_ERROR(_v->modExp(_u, _N, t));
  QELCRYPTO_RETURN_IF_ERROR(t->multiply(_A, t));
  QELCRYPTO_RETURN_IF_ERROR(t->mod(_N, t));
  QELCRYPTO_RETURN_IF_ERROR(t->modExp(_ephemeralValue, _N, S));
  _S = std::move(S);
  return ZTError::eNoError;
}

ZTResult ZTSrpCryptoServer::computeVerifier(ZTMemReader& salt, const ZTUTF8String& username,
                                            const ZTUTF8String& password, ZTBigInt::Ptr& v) {
  if (!_g) return presenceCheckFailed(u"_g != 0", ZT_HERE);
  if (!_N) return presenceCheckFailed(u"_N != 0", ZT_HERE);
  ZTBigInt::Ptr x;
  QELCRYPTO_RETURN_IF_ERROR(computeX(salt, username, password, x));
  QELCRYPTO_RETURN_IF_ERROR(_g->modExp(x, _N, v));
  return ZTError::eNoError;
}

ZTResult ZTSrpCryptoServer::verifyM1(ZTMemReader& received) {
  QELCRYPTO_RETURN_IF_ERROR(verifyProof(_M1, received));
  return ZTError::eNoError;
}
