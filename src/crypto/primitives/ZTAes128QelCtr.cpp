/*
 * Builds a stream cipher from AES-128 in ECB mode: counter blocks are encrypted into keystream
 * blocks, and the data is XORed with those byte by byte. init must succeed before the first
 * transform, because it sizes both blocks and keys the context. counter_, keystream_ and position_
 * carry the stream from call to call, so calls on one object must not overlap. The public
 * encryptor and decryptor are thin wrappers that makeWrapped puts around the same transform.
 */
#include "crypto/primitives/ZTAes128QelCtr.h"

#include <openssl/evp.h>

#include <cstddef>
#include <new>

#include "crypto/core/CryptoSupport.h"
#include "crypto/core/LibraryMgr.h"
#include "crypto/primitives/ZTSymmetricKey.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"

using qelcrypto::logFailure;
using qelcrypto::parameterCheckFailed;
using qelcrypto::openssl::errorResult;
using qelcrypto::openssl::LibraryMgr;

ZTAes128QelCtrImpl::ZTAes128QelCtrImpl()
    : manager_(LibraryMgr::getInstance()), position_(kIvSizeBytes), context_(nullptr) {
  QELCRYPTO_ASSERT(manager_->isInitialized());
  QELCRYPTO_ASSERT(EVP_CIPHER_get_key_length(EVP_aes_128_ecb()) == static_cast<int>(kKeyLengthBytes));
  // The keystream is as secret as the data it covers.
  keystream_.setSecure(true);
  // A constructor has no result to return, so a null context is kept and init answers eNoMemory
  // for it.
  context_ = EVP_CIPHER_CTX_new();
}

// Freeing the context also clears the expanded key in it. manager_ is released only after this
// body, so the library manager is still held while the context goes.
ZTAes128QelCtrImpl::~ZTAes128QelCtrImpl() {
  QELCRYPTO_ASSERT(manager_->isInitialized());
  EVP_CIPHER_CTX_free(context_);
}

// The size must match exactly: a reader with 17 bytes left is refused just like one with 15, so
// the IV can't be the front part of a longer message.
ZTResult ZTAes128QelCtrImpl::checkIv(const ZTMemReader& iv) const {
  if (iv.remaining() == kIvSizeBytes) return ZTError::eNoError;
  return parameterCheckFailed(u"(iv.getAvailable() == ivSizeBytes())", ZT_HERE,
                              u"Invalid iv size: Expected <%Iu>. Actual <%Iu>.", static_cast<size_t>(kIvSizeBytes),
                              static_cast<size_t>(iv.remaining()));
}

ZTResult ZTAes128QelCtrImpl::loadIv(ZTMemReader& iv) {
  ZTResult r = counter_.resize(kIvSizeBytes);
  if (!r.isError()) r = iv.readBytes(counter_.data(), kIvSizeBytes);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // Drops what is left of the old keystream, so the first byte after a reset already comes from
  // the new counter.
  position_ = kIvSizeBytes;
  return ZTError::eNoError;
}

ZTResult ZTAes128QelCtrImpl::init(const std::shared_ptr<IKey>& key, ZTMemReader& iv) {
  QELCRYPTO_ASSERT(manager_->isInitialized());
  std::shared_ptr<ZTSymmetricKey> symmetric;
  ZTResult r = ZTSymmetricKey::forCipher(key, kKeyLengthBytes, symmetric);
  if (r.isError()) return r;
  r = checkIv(iv);
  if (r.isError()) return r;
  r = keystream_.resize(kIvSizeBytes);
  if (!r.isError()) r = loadIv(iv);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (!context_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  // ECB carries nothing from block to block, so the context is keyed once and a new IV needs no
  // new key.
  if (EVP_EncryptInit_ex(context_, EVP_aes_128_ecb(), nullptr, symmetric->bytes().data(), nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(context_, 0) != 1)
    return ztResultAt(errorResult(0), ZT_HERE);
  return ZTError::eNoError;
}

ZTResult ZTAes128QelCtrImpl::resetIv(ZTMemReader& iv) {
  QELCRYPTO_ASSERT(manager_->isInitialized());
  // The check comes before the load, so an IV of the wrong size leaves the running stream as it
  // was.
  ZTResult r = checkIv(iv);
  if (r.isError()) return r;
  return loadIv(iv);
}

ZTResult ZTAes128QelCtrImpl::refill() {
  uint8_t* counter = counter_.data();
  // The carry moves left only while a byte wraps to 0: an ending of 00 FF becomes 01 00 in two
  // steps, 01 02 becomes 01 03 in one.
  for (int i = kIvSizeBytes - 1; i >= 0; --i)
    if (++counter[i] != 0) break;
  int produced = 0;
  if (EVP_EncryptUpdate(context_, keystream_.data(), &produced, counter, kIvSizeBytes) != 1)
    return ztResultAt(errorResult(0), ZT_HERE);
  QELCRYPTO_ASSERT(produced == static_cast<int>(kIvSizeBytes));
  // Set only after the block is complete; after a failure position_ stays at 16 and no stale
  // keystream reaches the data.
  position_ = 0;
  return ZTError::eNoError;
}

ZTResultCode ZTAes128QelCtrImpl::transform(ZTMemReader& input, ZTMemWriter& output) {
  QELCRYPTO_ASSERT(manager_->isInitialized());
  const uint32_t count = input.remaining();
  ZTResult r = qelcrypto::checkInputSize(count, ZT_HERE);
  if (!r.isError()) r = output.reserve(count);
  if (r.isError()) return logFailure(r, ZT_HERE);
  // Taken after the reserve, which may move the block both of them look at.
  const uint8_t* in = input.getReadPointer();
  uint8_t* out = output.getWritePointer();
  // On a fresh stream, 20 bytes refill at i = 0 and i = 16 and leave position_ at 4; the next call
  // uses bytes 4 to 15 before it refills.
  for (uint32_t i = 0; i < count; ++i) {
    if (position_ >= kIvSizeBytes) {
      r = refill();
      if (r.isError()) return logFailure(r, ZT_HERE);
    }
    out[i] = in[i] ^ keystream_.data()[position_++];
  }
  // Reader and writer move only here, so a failed refill leaves both where they were, though
  // keystream may already have been used up.
  r = input.skip(count);
  if (!r.isError()) r = output.advance(count, true);
  if (r.isError()) return logFailure(r, ZT_HERE);
  return ZTError::eNoError;
}

namespace {

// Makes and starts the shared transform, then hands it out in its wrapper.
template <typename Wrapper, typename Interface>
ZTResult makeWrapped(const std::shared_ptr<IKey>& key, ZTMemReader& iv, std::shared_ptr<Interface>& out) {
  std::shared_ptr<ZTAes128QelCtrImpl> impl(new (std::nothrow) ZTAes128QelCtrImpl());
  if (!impl) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  ZTResult r = impl->init(key, iv);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  std::shared_ptr<Wrapper> wrapper(new (std::nothrow) Wrapper(std::shared_ptr<Interface>(impl)));
  if (!wrapper) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  // Assigned last, so a failure leaves the caller's pointer unchanged.
  out = std::move(wrapper);
  return ZTError::eNoError;
}

}  // namespace

ZTResult ZTAes128QelCtrEncryptor::create(const std::shared_ptr<IKey>& key, ZTMemReader& iv,
                                         std::shared_ptr<IEncryptor>& out) {
  ZTResult r = makeWrapped<ZTAes128QelCtrEncryptor>(key, iv, out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

uint32_t ZTAes128QelCtrEncryptor::keyLength() {
  return static_cast<uint32_t>(EVP_CIPHER_get_key_length(EVP_aes_128_ecb()));
}

ZTResult ZTAes128QelCtrEncryptor::resetIv(ZTMemReader& iv) {
  ZTResult r = impl_->resetIv(iv);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTAes128QelCtrDecryptor::create(const std::shared_ptr<IKey>& key, ZTMemReader& iv,
                                         std::shared_ptr<IDecryptor>& out) {
  ZTResult r = makeWrapped<ZTAes128QelCtrDecryptor>(key, iv, out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTAes128QelCtrDecryptor::resetIv(ZTMemReader& iv) {
  ZTResult r = impl_->resetIv(iv);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}
