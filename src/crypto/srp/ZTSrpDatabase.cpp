#include "crypto/srp/ZTSrpDatabase.h"

#include <new>

#include "crypto/core/CryptoSupport.h"
#include "runtime/core/ZTMemWriter.h"

ZTResult ZTSrpDatabase::create(const ZTMemBlock& salt, const ZTMemBlock& verifier,
                               std::shared_ptr<ZTSrpDatabase>& out) {
  std::shared_ptr<ZTSrpDatabase> made(new (std::nothrow) ZTSrpDatabase(salt, verifier));
  if (!made || made->salt_.size() != salt.size() || made->verifier_.size() != verifier.size())
    return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  out = std::move(made);
  return ZTError::eNoError;
}

ZTSrpDatabase::ZTSrpDatabase() { verifier_.setSecure(true); }

// The verifier lets anyone who holds it test password guesses offline: wiped with the object.
ZTSrpDatabase::ZTSrpDatabase(const ZTMemBlock& salt, const ZTMemBlock& verifier) : salt_(salt), verifier_(verifier) {
  verifier_.setSecure(true);
}

ZTSrpDatabase::~ZTSrpDatabase() = default;

ZTResult ZTSrpDatabase::lookup(const ZTUTF8String&, ZTMemWriter& salt, ZTMemWriter& verifier) {
  QELCRYPTO_RETURN_IF_ERROR(salt.writeBytes(salt_.data(), salt_.size()));
  QELCRYPTO_RETURN_IF_ERROR(verifier.writeBytes(verifier_.data(), verifier_.size()));
  return ZTError::eNoError;
}
