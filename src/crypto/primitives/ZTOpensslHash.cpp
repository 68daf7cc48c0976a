/*
 * Computes message digests through one OpenSSL context that is set up once and then reused.
 * Updates add to a running message, and finish writes the digest and starts the next message with
 * the same method. A non-null method_ marks the object as ready, and every data operation tests it
 * first. The SHA-1 and MD5 factories only choose the method and check that the library is up.
 */
#include "crypto/primitives/ZTOpensslHash.h"

#include <openssl/evp.h>

#include <new>

#include "crypto/core/CryptoSupport.h"
#include "crypto/core/LibraryMgr.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTString.h"

using qelcrypto::logFailure;
using qelcrypto::openssl::errorResult;
using qelcrypto::openssl::LibraryMgr;

namespace {
// ZT_HERE supplies all three arguments, in this order: file, line, function.
void logNotReady(const char16_t* file, int32_t line, const char* function) {
  ztLog(ZTLogLevel::eError, nullptr, u"QELCrypto",
        u"%s. Internal Error.  This method should not be callable until after _init() is done.",
        ztMakeLocation(function, file, line).c_str());
}
}  // namespace

ZTResult ZTOpensslHash::create(const EVP_MD* hashMethod, std::shared_ptr<IHash>& out) {
  std::shared_ptr<ZTOpensslHash> made(new (std::nothrow) ZTOpensslHash());
  if (!made) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  ZTResult r = made->_init(hashMethod);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  out = std::move(made);
  return ZTError::eNoError;
}

// The context may be null after this; _init reports it as eNoMemory.
ZTOpensslHash::ZTOpensslHash() : manager_(LibraryMgr::getInstance()), context_(nullptr), method_(nullptr) {
  QELCRYPTO_ASSERT(manager_->isInitialized());
  context_ = EVP_MD_CTX_new();
}

ZTOpensslHash::~ZTOpensslHash() {
  QELCRYPTO_ASSERT(manager_->isInitialized());
  EVP_MD_CTX_free(context_);
}

ZTResult ZTOpensslHash::_init(const EVP_MD* hashMethod) {
  if (!manager_->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (!hashMethod) return qelcrypto::parameterCheckFailed(u"hashMethod", ZT_HERE);
  if (!context_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  // The library's own error goes to the log, and the caller gets just the general code.
  if (EVP_DigestInit_ex(context_, hashMethod, nullptr) != 1) {
    errorResult(0).logError();
    return ZTError::eSomeError;
  }
  // Set last, so that a failed set-up leaves the object refusing data.
  method_ = hashMethod;
  return ZTError::eNoError;
}

// Takes everything left in the reader. Empty input leaves the running digest as it was.
ZTResultCode ZTOpensslHash::update(ZTMemReader& data) {
  QELCRYPTO_ASSERT(manager_->isInitialized());
  if (!method_) return logFailure(ZTResult(ZTError::eBadState), ZT_HERE);
  const uint32_t count = data.remaining();
  ZTResult r = qelcrypto::checkInputSize(count, ZT_HERE);
  if (r.isError()) return logFailure(r, ZT_HERE);
  if (EVP_DigestUpdate(context_, data.getReadPointer(), count) != 1) return logFailure(errorResult(0), ZT_HERE);
  // The reader moves only after the digest has taken the bytes, so a failed update leaves it in
  // place.
  r = data.skip(count);
  if (r.isError()) return logFailure(r, ZT_HERE);
  return ZTError::eNoError;
}

ZTResultCode ZTOpensslHash::finish(ZTMemWriter& digest) {
  QELCRYPTO_ASSERT(manager_->isInitialized());
  if (!method_) return logFailure(ZTResult(ZTError::eBadState), ZT_HERE);
  // Done before the digest is closed: if no room can be had, the running message is still intact.
  ZTResult r = digest.reserve(hashSizeBytes());
  if (r.isError()) return logFailure(r, ZT_HERE);
  unsigned int produced = 0;
  // The second call re-arms the context for the next message. If either call fails the writer is
  // not advanced, so the digest is not handed out.
  if (EVP_DigestFinal_ex(context_, digest.getWritePointer(), &produced) != 1 ||
      EVP_DigestInit_ex(context_, method_, nullptr) != 1)
    return logFailure(errorResult(0), ZT_HERE);
  r = digest.advance(produced, true);
  if (r.isError()) return logFailure(r, ZT_HERE);
  return ZTError::eNoError;
}

// Does not start afresh: bytes from earlier update calls count too. After update with "ab",
// hashing "c" gives the digest of "abc".
ZTResultCode ZTOpensslHash::hash(ZTMemReader& data, ZTMemWriter& digest) {
  ZTResultCode code = update(data);
  if (code == ZTError::eNoError) code = finish(digest);
  if (code != ZTError::eNoError) return logFailure(ZTResult(code), ZT_HERE);
  return code;
}

uint32_t ZTOpensslHash::hashSizeBytes() const {
  QELCRYPTO_ASSERT(manager_->isInitialized());
  if (!method_) {
    logNotReady(ZT_HERE);
    return 0;
  }
  // 20 for SHA-1 and 16 for MD5.
  return static_cast<uint32_t>(EVP_MD_get_size(method_));
}

uint32_t ZTOpensslHash::blockSizeBytes() const {
  QELCRYPTO_ASSERT(manager_->isInitialized());
  if (!method_) {
    logNotReady(ZT_HERE);
    return 0;
  }
  // The digest's internal input block, not its output: 64 for both SHA-1 and MD5.
  return static_cast<uint32_t>(EVP_MD_get_block_size(method_));
}

ZTResult ZTSha1::create(std::shared_ptr<IHash>& out) {
  // Tested before the object is made, because its constructor asserts the same condition instead
  // of returning an error.
  if (!LibraryMgr::getInstance()->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTResult r = ZTOpensslHash::create(EVP_sha1(), out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

// Follows the same path as the SHA-1 factory, with a 16-byte digest.
ZTResult ZTMd5::create(std::shared_ptr<IHash>& out) {
  if (!LibraryMgr::getInstance()->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTResult r = ZTOpensslHash::create(EVP_md5(), out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}
