/*
 * Computes and checks HMACs from an OpenSSL context that is keyed once per object. Each
 * computation borrows a context, re-arms it with the key it already holds, feeds it data and hands
 * it back. Verifying computes the MAC afresh and compares the two in constant time. The mutex
 * guards the list of spare contexts and the copying of the keyed one; the other members are set in
 * make and only read afterwards. The HMAC-SHA1 factories add their key length rules and then go
 * through make.
 */
#include "crypto/primitives/ZTOpensslHmac.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/core_names.h>
#include <openssl/params.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "crypto/core/CryptoSupport.h"
#include "crypto/core/LibraryMgr.h"
#include "crypto/primitives/ZTSymmetricKey.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTString.h"

using qelcrypto::logFailure;
using qelcrypto::parameterCheckFailed;
using qelcrypto::openssl::errorResult;
using qelcrypto::openssl::LibraryMgr;

// mac passes a buffer of kMaxDigestBytes to finish, so it must hold the longest digest the library
// can produce.
static_assert(ZTOpensslHmac::kMaxDigestBytes >= EVP_MAX_MD_SIZE);

namespace {

// Fetched once for the process; never given back, as the library unloads at exit.
EVP_MAC* hmacAlgorithm() {
  // A function-local static is initialised once even when several threads make their first call
  // together.
  static EVP_MAC* const algorithm = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  return algorithm;
}

// Kept per object: a context is returned for reuse unless this many are spare already.
constexpr size_t kMaxSpareContexts = 8;

// A context with the digest and key set, or null with the library's errors logged.
EVP_MAC_CTX* keyedContext(const EVP_MD* method, const ZTMemBlock& key) {
  EVP_MAC* algorithm = hmacAlgorithm();
  EVP_MAC_CTX* context = algorithm ? EVP_MAC_CTX_new(algorithm) : nullptr;
  if (!context) {
    logFailure(errorResult(0), ZT_HERE);
    return nullptr;
  }
  // Length 0 tells the library to measure the string itself. The cast is there because the
  // constructor function takes a non-const pointer, though the name is only read. The end entry
  // terminates the list.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(EVP_MD_get0_name(method)), 0),
      OSSL_PARAM_construct_end()};
  // A null key would only re-arm the context; an empty key is a key too.
  static const unsigned char kNoKey = 0;
  if (!EVP_MAC_init(context, key.size() ? key.data() : &kNoKey, key.size(), params)) {
    logFailure(errorResult(0), ZT_HERE);
    EVP_MAC_CTX_free(context);
    return nullptr;
  }
  return context;
}

}  // namespace

// Leaves the object without key or method; make fills those in before handing it out.
ZTOpensslHmac::ZTOpensslHmac()
    : manager_(LibraryMgr::getInstance()), method_(nullptr), macSize_(0), blockSize_(0) {}

// Frees only the contexts that are at home. One on loan is in neither place and its Computation
// refers back to this object, so every Computation must end before the object does.
ZTOpensslHmac::~ZTOpensslHmac() {
  for (EVP_MAC_CTX* context : spare_) EVP_MAC_CTX_free(context);
  EVP_MAC_CTX_free(keyed_);
}

EVP_MAC_CTX* ZTOpensslHmac::take() {
  EVP_MAC_CTX* context = nullptr;
  {
    // The lock also covers the copy, so only one thread at a time works on keyed_. The re-arming
    // below needs no lock, as the context then belongs to this caller alone.
    std::lock_guard<std::mutex> guard(spareLock_);
    if (!spare_.empty()) {
      // The context returned last goes out first. It may come back in the middle of a message,
      // which is why it is re-armed after being taken and not when it is returned.
      context = spare_.back();
      spare_.pop_back();
    } else {
      context = EVP_MAC_CTX_dup(keyed_);
    }
  }
  // A null key re-arms the context with the key it has.
  if (!context || !EVP_MAC_init(context, nullptr, 0, nullptr)) {
    logFailure(errorResult(0), ZT_HERE);
    // Reached with a null context too, when the copy failed; freeing null does nothing.
    EVP_MAC_CTX_free(context);
    return nullptr;
  }
  return context;
}

// Accepts null, because a Computation whose take failed still calls this from its destructor.
void ZTOpensslHmac::giveBack(EVP_MAC_CTX* context) {
  if (!context) return;
  {
    std::lock_guard<std::mutex> guard(spareLock_);
    // With 8 spares already held, a ninth context is freed instead, after the lock has been
    // released.
    if (spare_.size() < kMaxSpareContexts) {
      spare_.push_back(context);
      return;
    }
  }
  EVP_MAC_CTX_free(context);
}

// Members are initialised in the order of their declaration, so context_ is set before state_
// looks at it. A failed take shows up in the first update or finish.
ZTOpensslHmac::Computation::Computation(ZTOpensslHmac& hmac)
    : hmac_(hmac), context_(hmac.take()), state_(context_ ? ZTError::eNoError : ZTError::eSomeError) {}

ZTOpensslHmac::Computation::~Computation() { hmac_.giveBack(context_); }

ZTResultCode ZTOpensslHmac::Computation::update(const uint8_t* data, size_t count) {
  if (state_ != ZTError::eNoError) return state_;
  // Counted in 64 bits over all pieces, so the limit applies to the whole message and not to each
  // piece.
  count_ += count;
  // The check takes 32 bits, so a larger total is clamped: 4294967296 is passed as 4294967295,
  // where a plain cast would make it 0.
  ZTResult r = qelcrypto::checkInputSize(count_ > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(count_), ZT_HERE);
  // Storing the code in state_ is what makes every later call return the same failure.
  if (r.isError()) return state_ = logFailure(r, ZT_HERE);
  // An empty piece never reaches the library, so its pointer may be null.
  if (count && !EVP_MAC_update(context_, data, count)) return state_ = logFailure(errorResult(0), ZT_HERE);
  return ZTError::eNoError;
}

ZTResultCode ZTOpensslHmac::Computation::finish(uint8_t* out, size_t room, uint32_t& produced) {
  produced = 0;
  if (state_ != ZTError::eNoError) return state_;
  // Set before the library is called, so a second finish or a late update gets eBadState whether
  // or not this one succeeds.
  state_ = ZTError::eBadState;
  size_t written = 0;
  if (!EVP_MAC_final(context_, out, &written, room)) return logFailure(errorResult(0), ZT_HERE);
  produced = static_cast<uint32_t>(written);
  return ZTError::eNoError;
}

ZTResult ZTOpensslHmac::make(const std::shared_ptr<IKey>& key, const EVP_MD* hashMethod, uint32_t macSize,
                             uint32_t blockSize, uint32_t minKeySizeBytes, std::shared_ptr<ZTOpensslHmac>& out) {
  if (!key) return parameterCheckFailed(u"key", ZT_HERE);
  if (!hashMethod) return parameterCheckFailed(u"hashMethod", ZT_HERE);
  // The cast gives access to the key bytes, which the IKey interface is not used for here. Both
  // the type tag and the actual class must fit.
  std::shared_ptr<ZTSymmetricKey> symmetric = std::dynamic_pointer_cast<ZTSymmetricKey>(key);
  if (key->type() != IKey::eSymmetric || !symmetric)
    return parameterCheckFailed(u"key->type() == IKey::eSymmetric", ZT_HERE, u"Invalid key type: Expected <%u>. Actual <%u>.",
                                IKey::eSymmetric, key->type());
  // A minimum, not an exact size: with a minimum of 16, a key of 15 bytes is refused and one of 20
  // is accepted.
  if (key->sizeBytes() < minKeySizeBytes)
    return parameterCheckFailed(u"key->sizeBytes() >= minKeySizeBytes", ZT_HERE,
                                u"Key size does not meet minimum size: Expected <%Iu>. Actual <%Iu>.",
                                static_cast<size_t>(minKeySizeBytes), static_cast<size_t>(key->sizeBytes()));
  std::shared_ptr<ZTOpensslHmac> made(new (std::nothrow) ZTOpensslHmac());
  if (!made) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  made->keyed_ = keyedContext(hashMethod, symmetric->bytes());
  // keyedContext has already logged the library's error, so a general code is enough.
  if (!made->keyed_) return ztErrorAt(ZTError::eSomeError, ZT_HERE);
  // Room for the full number of spares is made now, so that giveBack can push without allocating.
  made->spare_.reserve(kMaxSpareContexts);
  made->key_ = std::move(symmetric);
  made->method_ = hashMethod;
  // Taken from the caller and not derived from the digest. It must equal the digest's length, or
  // the size check in mac raises its assertion.
  made->macSize_ = macSize;
  made->blockSize_ = blockSize;
  out = std::move(made);
  return ZTError::eNoError;
}

ZTResult ZTOpensslHmac::create(const std::shared_ptr<IKey>& key, const EVP_MD* hashMethod, uint32_t macSize,
                               uint32_t blockSize, uint32_t minKeySizeBytes, std::shared_ptr<IMac>& out) {
  std::shared_ptr<ZTOpensslHmac> made;
  ZTResult r = make(key, hashMethod, macSize, blockSize, minKeySizeBytes, made);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // The same object serves as IMac here and as IMacVerifier in createVerifier; only the interface
  // handed out differs.
  out = std::move(made);
  return r;
}

ZTResult ZTOpensslHmac::createVerifier(const std::shared_ptr<IKey>& key, const EVP_MD* hashMethod, uint32_t macSize,
                                       uint32_t blockSize, uint32_t minKeySizeBytes,
                                       std::shared_ptr<IMacVerifier>& out) {
  std::shared_ptr<ZTOpensslHmac> made;
  ZTResult r = make(key, hashMethod, macSize, blockSize, minKeySizeBytes, made);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  out = std::move(made);
  return r;
}

// 0 for an object that was constructed directly and not through make.
uint32_t ZTOpensslHmac::keySizeBytes() const { return key_ ? key_->sizeBytes() : 0; }

// Computes the MAC of everything left in the reader. The reader and the writer move only after the
// computation has succeeded.
ZTResultCode ZTOpensslHmac::mac(ZTMemReader& data, ZTMemWriter& mac) {
  const uint32_t count = data.remaining();
  ZTResult r = qelcrypto::checkInputSize(count, ZT_HERE);
  if (r.isError()) return logFailure(r, ZT_HERE);
  QELCRYPTO_ASSERT(manager_->isInitialized());
  r = mac.reserve(macSize_);
  if (r.isError()) return logFailure(r, ZT_HERE);
  // The library writes the digest's whole length, which may exceed the MAC size this object was
  // made with; only the MAC size is copied into the room made for it.
  unsigned char full[kMaxDigestBytes] = {};
  uint32_t produced = 0;
  {
    // The inner scope ends the computation early, so its context is back among the spares before
    // the result is copied.
    Computation computation(*this);
    ZTResultCode code = computation.update(data.getReadPointer(), count);
    if (code == ZTError::eNoError) code = computation.finish(full, sizeof(full), produced);
    if (code != ZTError::eNoError) return code;
  }
  if (produced != macSize_)
    ztAssertFailed(u"incorrect mac size", ztMakeLocation(__func__, u"" __FILE__, __LINE__).c_str());
  // With a MAC size of 0 nothing was reserved, so the write pointer is not used.
  if (macSize_ > 0) {
    // Zeroed first, so that a digest shorter than the MAC size would leave zeros at the end and
    // not old buffer contents.
    std::memset(mac.getWritePointer(), 0, macSize_);
    std::memcpy(mac.getWritePointer(), full, std::min(produced, macSize_));
  }
  OPENSSL_cleanse(full, sizeof(full));
  r = mac.advance(macSize_, true);
  if (!r.isError()) r = data.skip(count);
  if (r.isError()) return logFailure(r, ZT_HERE);
  return ZTError::eNoError;
}

ZTResultCode ZTOpensslHmac::verify(ZTMemReader& data, ZTMemReader& expected) {
  ZTResult r = qelcrypto::checkInputSize(data.remaining(), ZT_HERE);
  if (r.isError()) return logFailure(r, ZT_HERE);
  // Tested before anything is computed, so an expected MAC of the wrong length leaves both readers
  // where they were.
  if (expected.remaining() != macSize_) return logFailure(ZTResult(ZTError::eBadParameter), ZT_HERE);
  ZTMemBlock computed;
  ZTMemWriter writer(&computed);
  // Consumes data as well, so after a mismatch both readers have moved past what was compared.
  const ZTResultCode code = mac(data, writer);
  if (code != ZTError::eNoError) return code;
  // The address is taken before the skip, which moves the reader past these bytes.
  const uint8_t* at = expected.getReadPointer();
  r = expected.skip(macSize_);
  if (r.isError()) return logFailure(r, ZT_HERE);
  // A mismatch is an ordinary answer and is returned without logging, unlike the failures above.
  return CRYPTO_memcmp(computed.data(), at, macSize_) == 0 ? ZTError::eNoError : ZTError::eVerifyFailed;
}

// Passes on the 20-byte MAC, the 64-byte block and the 16-byte key minimum. The library check
// comes first because make does not do it.
ZTResult ZTHmacSha1::create(const std::shared_ptr<IKey>& key, std::shared_ptr<IMac>& out) {
  if (!LibraryMgr::getInstance()->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTResult r = ZTOpensslHmac::create(key, EVP_sha1(), kMacSizeBytes, kBlockSizeBytes, kMinKeySizeBytes, out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTHmacSha1::createVerifier(const std::shared_ptr<IKey>& key, std::shared_ptr<IMacVerifier>& out) {
  if (!LibraryMgr::getInstance()->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTResult r = ZTOpensslHmac::createVerifier(key, EVP_sha1(), kMacSizeBytes, kBlockSizeBytes, kMinKeySizeBytes, out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

// Returns the concrete type, which a caller needs in order to run a Computation over pieces.
ZTResult ZTHmacSha1::createHmac(const std::shared_ptr<IKey>& key, std::shared_ptr<ZTOpensslHmac>& out) {
  if (!LibraryMgr::getInstance()->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTResult r = ZTOpensslHmac::make(key, EVP_sha1(), kMacSizeBytes, kBlockSizeBytes, kMinKeySizeBytes, out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

namespace {

// Demands exactly 16 bytes, where ZTHmacSha1 only sets a minimum: a 24-byte key passes there and
// is refused here. The kind of key is left for make to check.
ZTResult checkIntegrityKey(const std::shared_ptr<IKey>& integrityKey) {
  if (!integrityKey) return parameterCheckFailed(u"integrityKey", ZT_HERE);
  if (integrityKey->sizeBytes() != ZTHmac128Sha1::kKeySizeBytes)
    return parameterCheckFailed(u"integrityKey->sizeBytes() == kKeySizeBytes", ZT_HERE,
                                u"Key size does not meet size requirement: Expected <%Iu>. Actual <%Iu>.",
                                static_cast<size_t>(ZTHmac128Sha1::kKeySizeBytes),
                                static_cast<size_t>(integrityKey->sizeBytes()));
  return ZTError::eNoError;
}

}  // namespace

ZTResult ZTHmac128Sha1::create(const std::shared_ptr<IKey>& integrityKey, std::shared_ptr<IMac>& out) {
  ZTResult r = checkIntegrityKey(integrityKey);
  // Runs only when the size is right; otherwise the error from the check is the one returned.
  if (!r.isError()) r = ZTHmacSha1::create(integrityKey, out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTHmac128Sha1::createVerifier(const std::shared_ptr<IKey>& integrityKey,
                                       std::shared_ptr<IMacVerifier>& out) {
  ZTResult r = checkIntegrityKey(integrityKey);
  if (!r.isError()) r = ZTHmacSha1::createVerifier(integrityKey, out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

// The null test in the helper matters in all three factories, since the size is read from the key
// before make gets to test it.
ZTResult ZTHmac128Sha1::createHmac(const std::shared_ptr<IKey>& integrityKey, std::shared_ptr<ZTOpensslHmac>& out) {
  ZTResult r = checkIntegrityKey(integrityKey);
  if (!r.isError()) r = ZTHmacSha1::createHmac(integrityKey, out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}
