#include "crypto/primitives/ZTOpensslHmac.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstddef>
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

ZTOpensslHmac::ZTOpensslHmac()
    : manager_(LibraryMgr::getInstance()), method_(nullptr), macSize_(0), blockSize_(0) {}

ZTResult ZTOpensslHmac::make(const std::shared_ptr<IKey>& key, const EVP_MD* hashMethod, uint32_t macSize,
                             uint32_t blockSize, uint32_t minKeySizeBytes, std::shared_ptr<ZTOpensslHmac>& out) {
  if (!key) return parameterCheckFailed(u"key", ZT_HERE);
  if (!hashMethod) return parameterCheckFailed(u"hashMethod", ZT_HERE);
  std::shared_ptr<ZTSymmetricKey> symmetric = std::dynamic_pointer_cast<ZTSymmetricKey>(key);
  if (key->type() != IKey::eSymmetric || !symmetric)
    return parameterCheckFailed(u"key->type() == IKey::eSymmetric", ZT_HERE, u"Invalid key type: Expected <%u>. Actual <%u>.",
                                IKey::eSymmetric, key->type());
  if (key->sizeBytes() < minKeySizeBytes)
    return parameterCheckFailed(u"key->sizeBytes() >= minKeySizeBytes", ZT_HERE,
                                u"Key size does not meet minimum size: Expected <%Iu>. Actual <%Iu>.",
                                static_cast<size_t>(minKeySizeBytes), static_cast<size_t>(key->sizeBytes()));
  std::shared_ptr<ZTOpensslHmac> made(new (std::nothrow) ZTOpensslHmac());
  if (!made) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  made->key_ = std::move(symmetric);
  made->method_ = hashMethod;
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

uint32_t ZTOpensslHmac::keySizeBytes() const { return key_ ? key_->sizeBytes() : 0; }

ZTResultCode ZTOpensslHmac::mac(ZTMemReader& data, ZTMemWriter& mac) {
  const uint32_t count = data.remaining();
  ZTResult r = qelcrypto::checkInputSize(count, ZT_HERE);
  if (r.isError()) return logFailure(r, ZT_HERE);
  QELCRYPTO_ASSERT(manager_->isInitialized());
  r = mac.reserve(macSize_);
  if (r.isError()) return logFailure(r, ZT_HERE);
  static const unsigned char kNoData = 0;
  const unsigned char* input = count ? data.getReadPointer() : &kNoData;
  const ZTMemBlock& keyBytes = key_->bytes();
  // The library writes the digest's whole length, which may exceed the MAC size this object was
  // made with; only the MAC size is copied into the room made for it.
  unsigned char full[EVP_MAX_MD_SIZE] = {};
  unsigned int produced = 0;
  if (!HMAC(method_, keyBytes.data(), static_cast<int>(keyBytes.size()), input, count, full, &produced))
    return logFailure(errorResult(0), ZT_HERE);
  if (produced != macSize_)
    ztAssertFailed(u"incorrect mac size", ztMakeLocation(__func__, u"" __FILE__, __LINE__).c_str());
  if (macSize_ > 0) {
    std::memset(mac.getWritePointer(), 0, macSize_);
    std::memcpy(mac.getWritePointer(), full, std::min(produced, macSize_));
  }
  r = mac.advance(macSize_, true);
  if (!r.isError()) r = data.skip(count);
  if (r.isError()) return logFailure(r, ZT_HERE);
  return ZTError::eNoError;
}

ZTResultCode ZTOpensslHmac::verify(ZTMemReader& data, ZTMemReader& expected) {
  ZTResult r = qelcrypto::checkInputSize(data.remaining(), ZT_HERE);
  if (r.isError()) return logFailure(r, ZT_HERE);
  if (expected.remaining() != macSize_) return logFailure(ZTResult(ZTError::eBadParameter), ZT_HERE);
  ZTMemBlock computed;
  ZTMemWriter writer(&computed);
  const ZTResultCode code = mac(data, writer);
  if (code != ZTError::eNoError) return code;
  const uint8_t* at = expected.getReadPointer();
  r = expected.skip(macSize_);
  if (r.isError()) return logFailure(r, ZT_HERE);
  return CRYPTO_memcmp(computed.data(), at, macSize_) == 0 ? ZTError::eNoError : ZTError::eVerifyFailed;
}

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

namespace {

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
  if (!r.isError()) r = ZTHmacSha1::create(integrityKey, out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTHmac128Sha1::createVerifier(const std::shared_ptr<IKey>& integrityKey,
                                       std::shared_ptr<IMacVerifier>& out) {
  ZTResult r = checkIntegrityKey(integrityKey);
  if (!r.isError()) r = ZTHmacSha1::createVerifier(integrityKey, out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}
