#include "crypto/rsa/ZTRsaOaep.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstddef>
#include <new>

#include "crypto/core/CryptoSupport.h"
#include "crypto/core/LibraryMgr.h"
#include "crypto/rsa/ZTKeySerializer.h"
#include "crypto/rsa/ZTRsaPkey.h"
#include "crypto/rsa/ZTRsaPrivateKey.h"
#include "crypto/rsa/ZTRsaPublicKey.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTString.h"

using qelcrypto::parameterCheckFailed;
using qelcrypto::openssl::errorResult;
using qelcrypto::openssl::LibraryMgr;

namespace {

constexpr uint32_t kRsa1024Bytes = 128;
// What OAEP with SHA-1 adds to the data: two digests and two bytes.
constexpr uint32_t kOaepOverheadBytes = 42;

ZTResult checkKeySize(uint32_t expected, uint32_t actual) {
  if (expected == actual) return ZTError::eNoError;
  ZTResult failure(ZTError::eBadParameter, u"Invalid key size: Expected <%Iu>. Actual <%Iu>.",
                   static_cast<size_t>(expected), static_cast<size_t>(actual));
  ztLogResultAt(ZTLogLevel::eError, failure, ZT_HERE);
  return ZTError::eBadParameter;
}

// The two factories: the key of the right kind and size, then a new object initialised with it.
template <class Key, class Made, class Out>
ZTResult makeOaep(const std::shared_ptr<IKey>& key, uint32_t keySizeBytes,
                  ZTResult (Made::*init)(const std::shared_ptr<IKey>&), std::shared_ptr<Out>& out) {
  std::shared_ptr<Key> rsa;
  QELCRYPTO_RETURN_IF_ERROR(Key::fromKey(key, rsa));
  ZTResult r = checkKeySize(keySizeBytes, rsa->sizeBytes());
  if (r.isError()) return r;
  return qelcrypto::makeInitialized<Made>(out, [&](Made& made) { return (made.*init)(key); }, ZT_HERE);
}

// A context for one OAEP operation on the key, set up by `init` (encrypt or decrypt).
EVP_PKEY_CTX* oaepContext(EVP_PKEY* key, int (*init)(EVP_PKEY_CTX*)) {
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key, nullptr);
  if (context && init(context) == 1 && EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_OAEP_PADDING) == 1 &&
      EVP_PKEY_CTX_set_rsa_oaep_md(context, EVP_sha1()) == 1 && EVP_PKEY_CTX_set_rsa_mgf1_md(context, EVP_sha1()) == 1)
    return context;
  EVP_PKEY_CTX_free(context);
  return nullptr;
}

}  // namespace

ZTRsaOaepWrapper::ZTRsaOaepWrapper() : manager_(LibraryMgr::getInstance()) {}

ZTRsaOaepWrapper::~ZTRsaOaepWrapper() = default;

ZTResult ZTRsaOaepWrapper::create(const std::shared_ptr<IKey>& publicKey, uint32_t keySizeBytes,
                                  std::shared_ptr<IKeyWrapper>& out) {
  return makeOaep<ZTRsaPublicKey>(publicKey, keySizeBytes, &ZTRsaOaepWrapper::initPublic, out);
}

ZTResult ZTRsaOaepWrapper::initPublic(const std::shared_ptr<IKey>& publicKey) {
  if (!manager_->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  QELCRYPTO_RETURN_IF_ERROR(key_.loadPublic(publicKey));
  return ZTError::eNoError;
}

uint32_t ZTRsaOaepWrapper::keySizeBytes() const {
  QELCRYPTO_ASSERT(manager_->isInitialized());
  return key_.size();
}

uint32_t ZTRsaOaepWrapper::blockSizeBytes() const { return keySizeBytes(); }

ZTResult ZTRsaOaepWrapper::wrap(ZTMemReader& data, ZTMemWriter& wrapped) {
  if (!manager_->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (!key_.get()) return ztErrorAt(ZTError::eBadState, ZT_HERE);
  const uint32_t k = key_.size();
  const uint32_t count = data.remaining();
  if (count == 0 || k <= kOaepOverheadBytes || count > k - kOaepOverheadBytes)
    return ztResultAt(ZTResult(ZTError::eBadParameter,
                               u"Invalid input size: Expected greater than 0 and less than <%Iu>. Actual <%Iu>.",
                               static_cast<size_t>(k > kOaepOverheadBytes ? k - kOaepOverheadBytes + 1 : 0),
                               static_cast<size_t>(count)),
                      ZT_HERE);
  const uint32_t sizeBefore = wrapped.block() ? wrapped.block()->size() : 0;
  ZTResult r = wrapped.reserve(k);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  EVP_PKEY_CTX* context = oaepContext(key_.get(), EVP_PKEY_encrypt_init);
  size_t produced = k;
  const bool done = context && EVP_PKEY_encrypt(context, wrapped.getWritePointer(), &produced,
                                                data.getReadPointer(), count) == 1;
  EVP_PKEY_CTX_free(context);
  if (!done || produced == 0 || produced > k) {
    qelcrypto::dropRoom(wrapped, sizeBefore);
    return ztResultAt(errorResult(0), ZT_HERE);
  }
  r = data.skip(count);
  if (!r.isError()) r = wrapped.advance(static_cast<uint32_t>(produced), true);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTRsaOaepWrapper::wrapKey(const std::shared_ptr<IKey>& key, ZTMemWriter& wrapped) {
  if (!key || key->type() != IKey::eSymmetric) return parameterCheckFailed(u"key->type() == IKey::eSymmetric", ZT_HERE);
  return qelcrypto::wrapSerializedKey(*this, key, wrapped);
}

ZTRsaOaepUnwrapper::ZTRsaOaepUnwrapper() : manager_(LibraryMgr::getInstance()) {}

ZTRsaOaepUnwrapper::~ZTRsaOaepUnwrapper() { QELCRYPTO_ASSERT(manager_->isInitialized()); }

ZTResult ZTRsaOaepUnwrapper::create(const std::shared_ptr<IKey>& privateKey, uint32_t keySizeBytes,
                                    std::shared_ptr<IKeyUnwrapper>& out) {
  return makeOaep<ZTRsaPrivateKey>(privateKey, keySizeBytes, &ZTRsaOaepUnwrapper::initPrivate, out);
}

ZTResult ZTRsaOaepUnwrapper::initPublic(const std::shared_ptr<IKey>&) {
  QELCRYPTO_ASSERT(manager_->isInitialized());
  return ZTError::eNotImplemented;
}

ZTResult ZTRsaOaepUnwrapper::initPrivate(const std::shared_ptr<IKey>& privateKey) {
  if (!manager_->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  QELCRYPTO_RETURN_IF_ERROR(key_.loadPrivate(privateKey));
  return ZTError::eNoError;
}

uint32_t ZTRsaOaepUnwrapper::keySizeBytes() const {
  QELCRYPTO_ASSERT(manager_->isInitialized());
  return key_.size();
}

uint32_t ZTRsaOaepUnwrapper::blockSizeBytes() const { return keySizeBytes(); }

ZTResult ZTRsaOaepUnwrapper::unwrap(ZTMemReader& wrapped, ZTMemWriter& data) {
  if (!manager_->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (!key_.get()) return ztErrorAt(ZTError::eBadState, ZT_HERE);
  const uint32_t k = key_.size();
  const uint32_t count = wrapped.remaining();
  if (count == 0 || count > k)
    return ztResultAt(ZTResult(ZTError::eBadParameter, u"Invalid input size: Expected <%Iu>. Actual <%Iu>.",
                               static_cast<size_t>(k), static_cast<size_t>(count)),
                      ZT_HERE);
  const uint32_t sizeBefore = data.block() ? data.block()->size() : 0;
  ZTResult r = data.reserve(k);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  qelcrypto::markSecure(data);
  EVP_PKEY_CTX* context = oaepContext(key_.get(), EVP_PKEY_decrypt_init);
  size_t produced = k;
  const bool done = context && EVP_PKEY_decrypt(context, data.getWritePointer(), &produced,
                                                wrapped.getReadPointer(), count) == 1;
  EVP_PKEY_CTX_free(context);
  r = wrapped.skip(count);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (!done || produced > k) {
    qelcrypto::dropRoom(data, sizeBefore);
    return ztResultAt(errorResult(0), ZT_HERE);
  }
  r = data.advance(static_cast<uint32_t>(produced), true);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTRsaOaepUnwrapper::unwrapKey(ZTMemReader& wrapped, std::shared_ptr<IKey>& key) {
  return qelcrypto::unwrapSerializedKey(*this, wrapped, key);
}

ZTResult ZTRsa1024OaepWrapper::create(const std::shared_ptr<IKey>& publicKey, std::shared_ptr<IKeyWrapper>& out) {
  ZTResult r = ZTRsaOaepWrapper::create(publicKey, kRsa1024Bytes, out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTRsa1024OaepUnwrapper::create(const std::shared_ptr<IKey>& privateKey,
                                        std::shared_ptr<IKeyUnwrapper>& out) {
  ZTResult r = ZTRsaOaepUnwrapper::create(privateKey, kRsa1024Bytes, out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}
