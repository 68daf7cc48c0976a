/*
 * Entry points for the server side of version-0 SRP: one derives a password verifier, the other
 * opens a session. Both first require an initialized LibraryMgr, then build the big integer
 * factory and SHA-1 hash that the working class is given, stopping at the first error.
 */
#include "crypto/ZTSrpV0Server.h"

#include "crypto/CryptoSupport.h"
#include "crypto/LibraryMgr.h"
#include "crypto/ZTOpensslHash.h"
#include "crypto/ZTRng.h"
#include "crypto/ZTSrpCryptoServer.h"
#include "crypto/ZTSrpV0ServerImpl.h"

ZTResult ZTSrpV0Server::computeVerifier(ZTMemReader& salt, const ZTUTF8String& password, ZTBigInt::Ptr& verifier) {
  if (!qelcrypto::openssl::LibraryMgr::getInstance()->isInitialized())
    return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::shared_ptr<ZTBigIntFactory> factory;
  QELCRYPTO_RETURN_IF_ERROR(ZTBigIntFactory::create(factory));
  std::shared_ptr<IHash> hash;
  QELCRYPTO_RETURN_IF_ERROR(ZTSha1::create(hash));
  std::shared_ptr<ZTSrpCryptoServer> crypto;
  // A verifier is computed without a random generator, so null is passed where createSession hands
  // one over. The group is fixed by the constants kGroupN and kGroupG.
  QELCRYPTO_RETURN_IF_ERROR(ZTSrpCryptoServer::create(factory, nullptr, hash, ZTAsciiString(qelcrypto::srp::kGroupN),
                                                      ZTAsciiString(qelcrypto::srp::kGroupG), crypto));
  QELCRYPTO_RETURN_IF_ERROR(crypto->computeVerifier(salt, ZTUTF8String(), password, verifier));
  return ZTError::eNoError;
}

ZTResult ZTSrpV0Server::createSession(const std::shared_ptr<ZTSrpDatabase>& database,
                                      std::shared_ptr<ZTSrpSession>& out, bool saltFirst) {
  if (!qelcrypto::openssl::LibraryMgr::getInstance()->isInitialized())
    return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::shared_ptr<ZTBigIntFactory> factory;
  QELCRYPTO_RETURN_IF_ERROR(ZTBigIntFactory::create(factory));
  std::shared_ptr<ZTRng> rng;
  QELCRYPTO_RETURN_IF_ERROR(ZTRng::create(rng));
  std::shared_ptr<IHash> hash;
  QELCRYPTO_RETURN_IF_ERROR(ZTSha1::create(hash));
  // The factory, generator and hash are made afresh for each session; saltFirst is passed on
  // unchanged.
  QELCRYPTO_RETURN_IF_ERROR(ZTSrpV0ServerImpl::create(factory, rng, hash, database, saltFirst, out));
  return ZTError::eNoError;
}
