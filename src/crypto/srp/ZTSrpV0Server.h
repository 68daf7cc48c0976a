// ZTSrpV0Server: the entry points of the version-0 SRP server: the verifier of a password and the
// server session. In version 0 the identity plays no part in x.
#pragma once

#include <memory>

#include "crypto/bigint/ZTBigInt.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/core/ZTResult.h"

class ZTMemReader;
class ZTSrpDatabase;
class ZTSrpSession;

class ZTSrpV0Server {
 public:
  // v = g^x mod N with x = num(H(salt | password)). Callers draw the salt as 16 random bytes and
  // keep it with the byte form of v for their database.
  static ZTResult computeVerifier(ZTMemReader& salt, const ZTUTF8String& password, ZTBigInt::Ptr& verifier);
  static ZTResult createSession(const std::shared_ptr<ZTSrpDatabase>& database, std::shared_ptr<ZTSrpSession>& out,
                                bool saltFirst);
};
