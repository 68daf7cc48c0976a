#include "sessioncontrol/plugin/AuthenticationManager.h"

#include <memory>

#include "crypto/entry/ZTSecureEntry.h"
#include "crypto/primitives/ZTRng.h"
#include "crypto/srp/ZTSrpV0Server.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTNarrowString.h"

namespace AuthenticationManager {

namespace {
constexpr int32_t kLocalMachine = 0;
constexpr int32_t kDefaultView = 0;

std::unique_ptr<ZTRegistryEntry> openEntry() {
  return std::unique_ptr<ZTRegistryEntry>(ZTSecureEntry::create(kKeyPath, ZTString(), kLocalMachine, kDefaultView));
}
}  // namespace

ZTResult setPassword(const ZTString& accessCode) {
  ZTMemBlock salt;
  ZTMemBlock verifier;
  ZTResult r = makeSaltAndVerifier(accessCode, salt, verifier);
  if (!r.isError()) r = storeSaltAndVerifier(salt, verifier);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult storeSaltAndVerifier(const ZTMemBlock& salt, const ZTMemBlock& verifier) {
  auto entry = openEntry();
  if (!entry) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  ZTResult r = entry->writeBinary(kSaltValue, salt);
  if (!r.isError()) r = entry->writeBinary(kVerifierValue, verifier);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult loadSaltAndVerifier(ZTMemBlock& salt, ZTMemBlock& verifier) {
  auto entry = openEntry();
  if (!entry) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  ZTMemBlock readSalt;
  ZTMemBlock readVerifier;
  readSalt.setSecure(true);
  readVerifier.setSecure(true);
  ZTResult r = entry->readBinary(kSaltValue, readSalt, ZTMemBlock());
  if (!r.isError()) r = entry->readBinary(kVerifierValue, readVerifier, ZTMemBlock());
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  salt = readSalt;
  verifier = readVerifier;
  return ZTError::eNoError;
}

ZTResult removeSaltAndVerifier() {
  auto entry = openEntry();
  if (!entry) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  ZTResult r = entry->deleteValue(kSaltValue);
  if (!r.isError()) r = entry->deleteValue(kVerifierValue);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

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
