#include "sessioncontrol/plugin/AuthenticationManager.h"

#include <memory>

#include "crypto/primitives/ZTRng.h"
#include "crypto/srp/ZTSrpV0Server.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTNarrowString.h"

namespace AuthenticationManager {

ZTResult makeSaltAndVerifier(const ZTString& accessCode, ZTMemBlock& salt, ZTMemBlock& verifier) {
  if (accessCode.length() == 0) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::shared_ptr<ZTRng> rng;
  ZTResult r = ZTRng::create(rng);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTMemBlock newSalt;
  newSalt.setSecure(true);
  ZTMemWriter saltWriter(&newSalt);
  r = rng->getBytes(kSaltBytes, saltWriter);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTUTF8String code(accessCode);
  code.setSecure(true);
  ZTBigInt::Ptr v;
  ZTMemReader saltReader(&newSalt);
  r = ZTSrpV0Server::computeVerifier(saltReader, code, v);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTMemBlock newVerifier;
  newVerifier.setSecure(true);
  ZTMemWriter verifierWriter(&newVerifier);
  r = v->toBytes(verifierWriter);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  salt = newSalt;
  verifier = newVerifier;
  salt.setSecure(true);
  verifier.setSecure(true);
  return ZTError::eNoError;
}

}  // namespace AuthenticationManager
