/*
 * Opens the client session that ZTSrpV1V0ClientImpl provides, after gathering the big integer
 * factory, random generator and SHA-1 hash it needs.
 */
#include "crypto/ZTSrpV1V0Client.h"

#include "crypto/CryptoSupport.h"
#include "crypto/LibraryMgr.h"
#include "crypto/ZTOpensslHash.h"
#include "crypto/ZTRng.h"
#include "crypto/ZTSrpV1V0ClientImpl.h"

ZTResult ZTSrpV1V0Client::create(const ZTUTF8String& identity, const ZTUTF8String& password,
                                 std::shared_ptr<ZTSrpSession>& out, bool saltFirst) {
  // Checked before anything is made, so an uninitialized library gives ePreconditionFailed and
  // leaves out untouched.
  if (!qelcrypto::openssl::LibraryMgr::getInstance()->isInitialized())
    return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::shared_ptr<ZTBigIntFactory> factory;
  QELCRYPTO_RETURN_IF_ERROR(ZTBigIntFactory::create(factory));
  std::shared_ptr<ZTRng> rng;
  QELCRYPTO_RETURN_IF_ERROR(ZTRng::create(rng));
  std::shared_ptr<IHash> hash;
  QELCRYPTO_RETURN_IF_ERROR(ZTSha1::create(hash));
  // The helpers are new for each session, not shared between clients.
  QELCRYPTO_RETURN_IF_ERROR(ZTSrpV1V0ClientImpl::create(factory, rng, hash, identity, password, saltFirst, out));
  return ZTError::eNoError;
}
