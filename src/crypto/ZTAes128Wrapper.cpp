/*
 * Wraps and unwraps symmetric keys with AES key wrap (RFC 3394) through OpenSSL's EVP interface.
 * Each object owns one cipher context, which init keys for a single direction; later calls restart
 * that context for every message, so calls on one object must not overlap. Whole keys are
 * serialized to bytes and pass through the same wrap and unwrap as plain data. Output is written
 * into room reserved in the caller's writer, which advances only after the library succeeded. The
 * ZTAes128 factories narrow the general classes to one key length.
 */
#include "crypto/ZTAes128Wrapper.h"

#include <openssl/evp.h>

#include <cstddef>
#include <new>

#include "crypto/CryptoSupport.h"
#include "crypto/IKey.h"
#include "crypto/LibraryMgr.h"
#include "crypto/ZTKeySerializer.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"

using qelcrypto::parameterCheckFailed;
using qelcrypto::openssl::errorResult;
using qelcrypto::openssl::LibraryMgr;

namespace {

// The length of the RFC 3394 integrity check value.
constexpr uint32_t kIcvBytes = 8;

// Null for any other length, which keyContext reports as an invalid key length.
const EVP_CIPHER* wrapCipher(uint32_t keyBytes) {
  switch (keyBytes) {
    case 16: return EVP_aes_128_wrap();
    case 24: return EVP_aes_192_wrap();
    case 32: return EVP_aes_256_wrap();
    default: return nullptr;
  }
}

// Keys the context for one direction with the standard's default initial value.
ZTResult keyContext(EVP_CIPHER_CTX* context, const std::shared_ptr<IKey>& key, bool encrypting, uint32_t& keySize) {
  // Library state, key and context are checked in this order, so a key that cannot be serialized
  // is reported ahead of a context that could not be allocated.
  if (!LibraryMgr::getInstance()->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTMemBlock keyBytes;
  ZTMemWriter writer(&keyBytes);
  ZTResult r = ZTKeySerializer::serializeSymmetricKey(key, writer);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (!context) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  const EVP_CIPHER* cipher = wrapCipher(keyBytes.size());
  if (!cipher) return ztResultAt(ZTResult(ZTError::eSomeError, u"Invalid AES key length %u.", keyBytes.size()), ZT_HERE);
  // OpenSSL refuses wrap-mode ciphers on a context without this flag, so it has to be set before
  // the init call.
  EVP_CIPHER_CTX_set_flags(context, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
  if (EVP_CipherInit_ex(context, cipher, nullptr, keyBytes.data(), nullptr, encrypting ? 1 : 0) != 1)
    return ztResultAt(errorResult(0), ZT_HERE);
  // Written last, so the caller's size stays as it was when keying fails.
  keySize = key->sizeBytes();
  return ZTError::eNoError;
}

// One wrap or unwrap of `count` bytes into `out`: the bytes produced, or -1 when the library
// refused (the error queue is emptied).
int runWrap(EVP_CIPHER_CTX* context, const uint8_t* in, uint32_t count, uint8_t* out) {
  // The null cipher and key and the direction -1 keep what keyContext set up. One update call
  // yields the whole output, because OpenSSL's wrap ciphers handle a complete message at a time;
  // no final call is needed.
  int produced = 0;
  // Each message restarts from the key, with the default initial value.
  if (EVP_CipherInit_ex(context, nullptr, nullptr, nullptr, nullptr, -1) != 1 ||
      EVP_CipherUpdate(context, out, &produced, in, static_cast<int>(count)) != 1) {
    (void)qelcrypto::openssl::appendErrorQueue(ZTResult(ZTError::eSomeError));
    return -1;
  }
  return produced;
}

}  // namespace

// A constructor cannot report a failed context allocation, so a null context_ is left for
// keyContext to turn into eNoMemory. EVP_CIPHER_CTX_free accepts null, so the destructor needs no
// test.
ZTAesWrapperImpl::ZTAesWrapperImpl()
    : manager_(LibraryMgr::getInstance()), context_(EVP_CIPHER_CTX_new()), keySize_(0), ivSize_(0) {}

ZTAesWrapperImpl::~ZTAesWrapperImpl() { EVP_CIPHER_CTX_free(context_); }

ZTResult ZTAesWrapperImpl::create(const std::shared_ptr<IKey>& wrappingKey, std::shared_ptr<IKeyWrapper>& out) {
  std::shared_ptr<ZTAesWrapperImpl> made(new (std::nothrow) ZTAesWrapperImpl());
  if (!made) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  ZTResult r = made->init(wrappingKey);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // Assigned only after init succeeded; a failed create leaves the caller's pointer untouched.
  out = std::move(made);
  return ZTError::eNoError;
}

ZTResult ZTAesWrapperImpl::init(const std::shared_ptr<IKey>& wrappingKey) {
  ZTResult r = keyContext(context_, wrappingKey, true, keySize_);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ivSize_ = kIcvBytes;
  return ZTError::eNoError;
}

// Wraps everything left in the reader as one message and appends the result, which is 8 bytes
// longer: 16 bytes of key become 24. The input must be a whole number of blocks, since this form
// of key wrap has no padding.
ZTResult ZTAesWrapperImpl::wrap(ZTMemReader& data, ZTMemWriter& wrapped) {
  if (!manager_->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const uint32_t count = data.remaining();
  ZTResult r = qelcrypto::checkInputSize(count, ZT_HERE);
  if (r.isError()) return r;
  if (count % blockSizeBytes() != 0)
    return parameterCheckFailed(u"0 == data.getAvailable() % blockSizeBytes()", ZT_HERE,
                                u"Expected data length to be multiple of %Iu bytes, but was %Iu bytes instead.",
                                static_cast<size_t>(blockSizeBytes()), static_cast<size_t>(count));
  const uint32_t expected = count + kIcvBytes;
  // Remembered so that a failure can give back the room reserved below without touching what the
  // block held before.
  const uint32_t sizeBefore = wrapped.block() ? wrapped.block()->size() : 0;
  r = wrapped.reserve(expected);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  const int produced = runWrap(context_, data.getReadPointer(), count, wrapped.getWritePointer());
  // The input is consumed before the outcome is examined, so a refused wrap has also used up the
  // reader. Failures further up leave it where it was.
  r = data.skip(count);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // Catches a short output as well as the -1 of a refused call, which the message shows as 0
  // bytes.
  if (produced != static_cast<int>(expected)) {
    qelcrypto::dropRoom(wrapped, sizeBefore);
    return ztResultAt(ZTResult(ZTError::eUnexpected, u"AES_wrap_key returned %d bytes. . Expected %Iu bytes.",
                               produced < 0 ? 0 : produced, static_cast<size_t>(expected)),
                      ZT_HERE);
  }
  r = wrapped.advance(expected, true);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTAesWrapperImpl::wrapKey(const std::shared_ptr<IKey>& key, ZTMemWriter& wrapped) {
  ZTMemBlock keyBytes;
  ZTMemWriter writer(&keyBytes);
  ZTResult r = ZTKeySerializer::serializeSymmetricKey(key, writer);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // Read back through a reader so that wrap applies its size checks to serialized keys too; a
  // 32-byte key comes out as 40 bytes.
  ZTMemReader reader(&keyBytes);
  r = wrap(reader, wrapped);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTAesUnwrapperImpl::ZTAesUnwrapperImpl()
    : manager_(LibraryMgr::getInstance()), context_(EVP_CIPHER_CTX_new()), keySize_(0), ivSize_(0) {}

ZTAesUnwrapperImpl::~ZTAesUnwrapperImpl() { EVP_CIPHER_CTX_free(context_); }

ZTResult ZTAesUnwrapperImpl::create(const std::shared_ptr<IKey>& unwrappingKey,
                                    std::shared_ptr<IKeyUnwrapper>& out) {
  std::shared_ptr<ZTAesUnwrapperImpl> made(new (std::nothrow) ZTAesUnwrapperImpl());
  if (!made) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  ZTResult r = made->init(unwrappingKey);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  out = std::move(made);
  return ZTError::eNoError;
}

ZTResult ZTAesUnwrapperImpl::init(const std::shared_ptr<IKey>& unwrappingKey) {
  // The false fixes this context to decryption; runWrap never changes the direction afterwards.
  ZTResult r = keyContext(context_, unwrappingKey, false, keySize_);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ivSize_ = kIcvBytes;
  return ZTError::eNoError;
}

// Reverses wrap: the reader's remaining bytes are one wrapped message, the library verifies the
// check value, and the plain bytes are appended to the writer. An input of 24 bytes gives 16.
ZTResult ZTAesUnwrapperImpl::unwrap(ZTMemReader& wrapped, ZTMemWriter& data) {
  if (!manager_->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const uint32_t count = wrapped.remaining();
  ZTResult r = qelcrypto::checkInputSize(count, ZT_HERE);
  if (r.isError()) return r;
  // Less than the check value leaves nothing to unwrap into.
  if (count < kIcvBytes) return parameterCheckFailed(u"wrapped.getAvailable() >= ivSizeBytes()", ZT_HERE);
  // Cannot go below zero, because shorter inputs were turned away above; exactly 8 bytes gives 0.
  const uint32_t expected = count - kIcvBytes;
  const uint32_t sizeBefore = data.block() ? data.block()->size() : 0;
  // The room must exist even for an empty result, so that the library has somewhere to write.
  r = data.reserve(expected > 0 ? expected : 1);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // Marked before the library writes, so plain key bytes never sit in an unmarked block. The mark
  // covers the caller's whole block and is not taken back on failure.
  data.block()->setSecure(true);
  const int produced = runWrap(context_, wrapped.getReadPointer(), count, data.getWritePointer());
  // As in wrap, the input is consumed even when the integrity check is about to be reported as
  // failed.
  r = wrapped.skip(count);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // Zero counts as failure too, so an input holding nothing beyond the check value ends in
  // eIntegrityFailed instead of an empty success.
  if (produced <= 0) {
    // What a failed unwrap left in the room must not look like key bytes.
    qelcrypto::dropRoom(data, sizeBefore);
    return ztResultAt(ZTResult(ZTSecurityError::eIntegrityFailed, u"Expected output of unwrap to be %Iu but it was %d.",
                               static_cast<size_t>(expected), produced < 0 ? 0 : produced),
                      ZT_HERE);
  }
  // Advances by the count the library reported, not by the expected size.
  r = data.advance(static_cast<uint32_t>(produced), true);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

// Takes all remaining bytes of the reader as one wrapped key, so the caller must not leave other
// data behind it. The plain bytes stay in a local block marked secure, and the key is deserialized
// only after the integrity check has passed.
ZTResult ZTAesUnwrapperImpl::unwrapKey(ZTMemReader& wrapped, std::shared_ptr<IKey>& key) {
  ZTMemBlock keyBytes;
  keyBytes.setSecure(true);
  ZTMemWriter writer(&keyBytes);
  ZTResult r = unwrap(wrapped, writer);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTMemReader reader(&keyBytes);
  r = ZTKeyDeserializer::deserializeSymmetricKey(reader, key);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTAes128Wrapper::create(const std::shared_ptr<IKey>& wrappingKey, std::shared_ptr<IKeyWrapper>& out) {
  // The null test comes first because the size is read through the pointer. The class underneath
  // accepts 16, 24 and 32 byte keys; this check is what limits callers to the one expected length.
  if (!wrappingKey || wrappingKey->sizeBytes() != kExpectedKeyLengthBytes)
    return parameterCheckFailed(u"kExpectedKeyLengthBytes == wrappingKey->sizeBytes()", ZT_HERE);
  ZTResult r = ZTAesWrapperImpl::create(wrappingKey, out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTAes128Unwrapper::create(const std::shared_ptr<IKey>& wrappingKey, std::shared_ptr<IKeyUnwrapper>& out) {
  // The same limit as for wrapping, so both factories accept the same keys and a refused key
  // leaves out unchanged.
  if (!wrappingKey || wrappingKey->sizeBytes() != kExpectedKeyLengthBytes)
    return parameterCheckFailed(u"kExpectedKeyLengthBytes == wrappingKey->sizeBytes()", ZT_HERE);
  ZTResult r = ZTAesUnwrapperImpl::create(wrappingKey, out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}
