#include "crypto/srp/ZTSrpV0Server.h"

#include "crypto/core/CryptoSupport.h"
#include "crypto/srp/ZTSrpCryptoServer.h"
#include "crypto/srp/ZTSrpSupport.h"
#include "crypto/srp/ZTSrpV0ServerImpl.h"

ZTResult ZTSrpV0Server::computeVerifier(ZTMemReader& salt, const ZTUTF8String& password, ZTBigInt::Ptr& verifier) {
  std::shared_ptr<ZTBigIntFactory> factory;
  std::shared_ptr<IHash> hash;
  QELCRYPTO_RETURN_IF_ERROR(qelcrypto::srp::makeTools(factory, hash, nullptr));
  std::shared_ptr<ZTSrpCryptoServer> crypto;
  QELCRYPTO_RETURN_IF_ERROR(ZTSrpCryptoServer::create(factory, nullptr, hash, ZTAsciiString(qelcrypto::srp::kGroupN),
                                                      ZTAsciiString(qelcrypto::srp::kGroupG), crypto));
  QELCRYPTO_RETURN_IF_ERROR(crypto->computeVerifier(salt, ZTUTF8String(), password, verifier));
  return ZTError::eNoError;
}

ZTResult ZTSrpV0Server::createSession(const std::shared_ptr<ZTSrpDatabase>& database,
                                      std::shared_ptr<ZTSrpSession>& out, bool saltFirst) {
  std::shared_ptr<ZTBigIntFactory> factory;
  std::shared_ptr<IHash> hash;
  std::shared_ptr<ZTRng> rng;
  QELCRYPTO_RETURN_IF_ERROR(qelcrypto::srp::makeTools(factory, hash, &rng));
  QELCRYPTO_RETURN_IF_ERROR(ZTSrpV0ServerImpl::create(factory, rng, hash, database, saltFirst, out));
  return ZTError::eNoError;
}
