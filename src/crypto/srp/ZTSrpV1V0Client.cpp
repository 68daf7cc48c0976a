#include "crypto/srp/ZTSrpV1V0Client.h"

#include "crypto/core/CryptoSupport.h"
#include "crypto/srp/ZTSrpSupport.h"
#include "crypto/srp/ZTSrpV1V0ClientImpl.h"

ZTResult ZTSrpV1V0Client::create(const ZTUTF8String& identity, const ZTUTF8String& password,
                                 std::shared_ptr<ZTSrpSession>& out, bool saltFirst) {
  std::shared_ptr<ZTBigIntFactory> factory;
  std::shared_ptr<IHash> hash;
  std::shared_ptr<ZTRng> rng;
  QELCRYPTO_RETURN_IF_ERROR(qelcrypto::srp::makeTools(factory, hash, &rng));
  QELCRYPTO_RETURN_IF_ERROR(ZTSrpV1V0ClientImpl::create(factory, rng, hash, identity, password, saltFirst, out));
  return ZTError::eNoError;
}
