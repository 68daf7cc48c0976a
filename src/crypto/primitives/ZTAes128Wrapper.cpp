/*
 * Wraps and unwraps keys with AES as RFC 3394 describes. create keys one cipher context for one
 * direction; wrap and unwrap then check the length, reserve room in the writer and let WrapLoop
 * work directly in that room. The writer advances only after the loop has succeeded, while the
 * reader moves past its input even when the loop fails. wrapKey and unwrapKey put key
 * serialisation on top, and ZTAes128Wrapper and ZTAes128Unwrapper add a key length check in front.
 * Calls on one object share its context and must not overlap.
 */
#include "crypto/primitives/ZTAes128Wrapper.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstring>
#include <new>

#include "crypto/core/CryptoSupport.h"
#include "crypto/core/IKey.h"
#include "crypto/core/LibraryMgr.h"
#include "crypto/rsa/ZTKeySerializer.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"

using qelcrypto::parameterCheckFailed;
using qelcrypto::openssl::errorResult;
using qelcrypto::openssl::LibraryMgr;

namespace {

// The length of the RFC 3394 integrity check value, and of its blocks.
constexpr uint32_t kIcvBytes = 8;
constexpr uint32_t kAesBlockBytes = 16;
// A starts from this value when wrapping and must come back to it when unwrapping. That comparison
// is the format's only integrity check, so both directions have to use the same bytes.
constexpr uint8_t kDefaultIv[kIcvBytes] = {0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6};

// The key length alone picks the AES variant; any other length gives null, which keyContext turns
// into an error.
const EVP_CIPHER* blockCipher(uint32_t keyBytes) {
  switch (keyBytes) {
    case 16: return EVP_aes_128_ecb();
    case 24: return EVP_aes_192_ecb();
    case 32: return EVP_aes_256_ecb();
    default: return nullptr;
  }
}

// Keys the context for single AES blocks in one direction.
ZTResult keyContext(EVP_CIPHER_CTX* context, const std::shared_ptr<IKey>& key, bool encrypting, uint32_t& keySize) {
  if (!LibraryMgr::getInstance()->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTMemBlock keyBytes;
  ZTMemWriter writer(&keyBytes);
  ZTResult r = ZTKeySerializer::serializeSymmetricKey(key, writer);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // The context was allocated in a constructor, which can't report a failure, so a null one is
  // answered here.
  if (!context) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  const EVP_CIPHER* cipher = blockCipher(keyBytes.size());
  if (!cipher) return ztResultAt(ZTResult(ZTError::eSomeError, u"Invalid AES key length %u.", keyBytes.size()), ZT_HERE);
  // Padding must be off: with it on, a decrypting update holds back the last full block, so the
  // first call for a single block would produce 0 bytes and cipherBlock would fail.
  if (EVP_CipherInit_ex(context, cipher, nullptr, keyBytes.data(), nullptr, encrypting ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(context, 0) != 1)
    return ztResultAt(errorResult(0), ZT_HERE);
  keySize = key->sizeBytes();
  return ZTError::eNoError;
}

// Both directions of ZTAes128Wrapper and ZTAes128Unwrapper take the same 16-byte keys only.
ZTResult checkAes128Key(const std::shared_ptr<IKey>& wrappingKey) {
  // The test below uses the wrapper's constant for both directions, so the build must stop if the
  // two ever differ. A null key is refused along with one of the wrong size.
  static_assert(ZTAes128Wrapper::kExpectedKeyLengthBytes == ZTAes128Unwrapper::kExpectedKeyLengthBytes);
  if (wrappingKey && wrappingKey->sizeBytes() == ZTAes128Wrapper::kExpectedKeyLengthBytes) return ZTError::eNoError;
  return parameterCheckFailed(u"kExpectedKeyLengthBytes == wrappingKey->sizeBytes()", ZT_HERE);
}

// The key wrap of RFC 3394 (2.2.1 and 2.2.2) over single AES blocks. The library's own wrap is not
// used: it refuses a single 64-bit block, which earlier builds wrapped with this same loop (n = 1),
// and values wrapped that way must stay readable.
class WrapLoop {
 public:
  explicit WrapLoop(EVP_CIPHER_CTX* context) : context_(context) {}
  // The right half of block_ has held key data. Wiping it in the destructor covers the early
  // returns too.
  ~WrapLoop() { OPENSSL_cleanse(block_, sizeof block_); }
  WrapLoop(const WrapLoop&) = delete;
  WrapLoop& operator=(const WrapLoop&) = delete;

  // `out` has room for count + 8 bytes. The bytes produced: count + 8, or 0 when refused.
  uint32_t wrap(const uint8_t* in, uint32_t count, uint8_t* out) {
    // No data and partial blocks are refused before anything is written.
    if (count < kIcvBytes || count % kIcvBytes != 0) return 0;
    const uint64_t n = count / kIcvBytes;
    // The registers R[1] to R[n] live in the output itself, 8 bytes in, which leaves the front
    // free for A. memmove lets input and output overlap.
    std::memmove(out + kIcvBytes, in, count);
    std::memcpy(block_, kDefaultIv, kIcvBytes);
    for (uint64_t j = 0; j < 6; ++j) {
      for (uint64_t i = 1; i <= n; ++i) {
        uint8_t* r = out + kIcvBytes * i;
        std::memcpy(block_ + kIcvBytes, r, kIcvBytes);
        if (!cipherBlock()) return 0;
        // The step number runs from 1 to 6n without a gap. With n = 2, pass j = 0 mixes in 1 and
        // 2, and pass j = 5 mixes in 11 and 12.
        mixCounter(n * j + i);
        std::memcpy(r, block_ + kIcvBytes, kIcvBytes);
      }
    }
    std::memcpy(out, block_, kIcvBytes);
    return count + kIcvBytes;
  }

  // `out` has room for count - 8 bytes. The bytes produced: count - 8, or 0 when the length is
  // refused or the integrity check value does not come out (out then holds no usable bytes).
  uint32_t unwrap(const uint8_t* in, uint32_t count, uint8_t* out) {
    // At least A and one register must be there, so 16 bytes is the shortest input.
    if (count < 2 * kIcvBytes || count % kIcvBytes != 0) return 0;
    // A is not counted: 24 bytes give n = 2.
    const uint64_t n = count / kIcvBytes - 1;
    std::memcpy(block_, in, kIcvBytes);
    std::memmove(out, in + kIcvBytes, count - kIcvBytes);
    // Runs j from 5 down to 0. The test comes before the decrement because an unsigned j >= 0
    // would hold forever.
    for (uint64_t j = 6; j-- > 0;) {
      for (uint64_t i = n; i >= 1; --i) {
        // This output has no A in front, so R[i] sits one block earlier than in wrap.
        uint8_t* r = out + kIcvBytes * (i - 1);
        // Exact mirror of wrap: the steps run backwards, and the number that was mixed in after
        // encrypting is taken out before decrypting.
        mixCounter(n * j + i);
        std::memcpy(block_ + kIcvBytes, r, kIcvBytes);
        if (!cipherBlock()) return 0;
        std::memcpy(r, block_ + kIcvBytes, kIcvBytes);
      }
    }
    // CRYPTO_memcmp takes the same time wherever the bytes differ, so timing doesn't tell how much
    // of the check value matched.
    return CRYPTO_memcmp(block_, kDefaultIv, kIcvBytes) == 0 ? count - kIcvBytes : 0;
  }

 private:
  // A := A xor t, with t as a 64-bit big-endian number.
  void mixCounter(uint64_t t) {
    // For t = 300 (hexadecimal 012C), k = 6 shifts by 8 and mixes in 01, k = 7 shifts by 0 and
    // mixes in 2C; the first six bytes stay as they are.
    for (uint32_t k = 0; k < kIcvBytes; ++k) block_[k] ^= static_cast<uint8_t>(t >> (56 - 8 * k));
  }

  bool cipherBlock() {
    int produced = 0;
    if (EVP_CipherUpdate(context_, block_, &produced, block_, kAesBlockBytes) == 1 &&
        produced == static_cast<int>(kAesBlockBytes))
      return true;
    (void)qelcrypto::openssl::appendErrorQueue(ZTResult(ZTError::eSomeError));  // empties the queue
    return false;
  }

  // Borrowed from the wrapper or unwrapper object, which frees it.
  EVP_CIPHER_CTX* context_;
  uint8_t block_[kAesBlockBytes];  // A || R[i]
};

}  // namespace

ZTAesWrapperImpl::ZTAesWrapperImpl()
    : manager_(LibraryMgr::getInstance()), context_(EVP_CIPHER_CTX_new()), keySize_(0), ivSize_(0) {}

ZTAesWrapperImpl::~ZTAesWrapperImpl() { EVP_CIPHER_CTX_free(context_); }

ZTResult ZTAesWrapperImpl::create(const std::shared_ptr<IKey>& wrappingKey, std::shared_ptr<IKeyWrapper>& out) {
  // init is private; the lambda may call it because it is written inside a member function.
  return qelcrypto::makeInitialized<ZTAesWrapperImpl>(
      out, [&](ZTAesWrapperImpl& made) { return made.init(wrappingKey); }, ZT_HERE);
}

ZTResult ZTAesWrapperImpl::init(const std::shared_ptr<IKey>& wrappingKey) {
  ZTResult r = keyContext(context_, wrappingKey, true, keySize_);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ivSize_ = kIcvBytes;
  return ZTError::eNoError;
}

ZTResult ZTAesWrapperImpl::wrap(ZTMemReader& data, ZTMemWriter& wrapped) {
  if (!manager_->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const uint32_t count = data.remaining();
  ZTResult r = qelcrypto::checkInputSize(count, ZT_HERE);
  if (r.isError()) return r;
  // An empty input passes this test, as 0 % 8 is 0; the loop then refuses it and the call ends in
  // eUnexpected. 20 bytes are refused here.
  if (count % blockSizeBytes() != 0)
    return parameterCheckFailed(u"0 == data.getAvailable() % blockSizeBytes()", ZT_HERE,
                                u"Expected data length to be multiple of %Iu bytes, but was %Iu bytes instead.",
                                static_cast<size_t>(blockSizeBytes()), static_cast<size_t>(count));
  const uint32_t expected = count + kIcvBytes;
  // Remembered so that a failed loop can give the reserved room back. A writer without a block
  // counts as 0.
  const uint32_t sizeBefore = wrapped.block() ? wrapped.block()->size() : 0;
  r = wrapped.reserve(expected);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // Both pointers are taken after the reserve, which may move the writer's block.
  const uint32_t produced = WrapLoop(context_).wrap(data.getReadPointer(), count, wrapped.getWritePointer());
  r = data.skip(count);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (produced != expected) {
    qelcrypto::dropRoom(wrapped, sizeBefore);
    return ztResultAt(ZTResult(ZTError::eUnexpected, u"AES_wrap_key returned %d bytes. . Expected %Iu bytes.",
                               static_cast<int>(produced), static_cast<size_t>(expected)),
                      ZT_HERE);
  }
  r = wrapped.advance(expected, true);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTAesWrapperImpl::wrapKey(const std::shared_ptr<IKey>& key, ZTMemWriter& wrapped) {
  return qelcrypto::wrapSerializedKey(*this, key, wrapped);
}

ZTAesUnwrapperImpl::ZTAesUnwrapperImpl()
    : manager_(LibraryMgr::getInstance()), context_(EVP_CIPHER_CTX_new()), keySize_(0), ivSize_(0) {}

ZTAesUnwrapperImpl::~ZTAesUnwrapperImpl() { EVP_CIPHER_CTX_free(context_); }

ZTResult ZTAesUnwrapperImpl::create(const std::shared_ptr<IKey>& unwrappingKey,
                                    std::shared_ptr<IKeyUnwrapper>& out) {
  return qelcrypto::makeInitialized<ZTAesUnwrapperImpl>(
      out, [&](ZTAesUnwrapperImpl& made) { return made.init(unwrappingKey); }, ZT_HERE);
}

ZTResult ZTAesUnwrapperImpl::init(const std::shared_ptr<IKey>& unwrappingKey) {
  // false keys the context for decryption, which the unwrap loop needs.
  ZTResult r = keyContext(context_, unwrappingKey, false, keySize_);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ivSize_ = kIcvBytes;
  return ZTError::eNoError;
}

ZTResult ZTAesUnwrapperImpl::unwrap(ZTMemReader& wrapped, ZTMemWriter& data) {
  if (!manager_->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const uint32_t count = wrapped.remaining();
  ZTResult r = qelcrypto::checkInputSize(count, ZT_HERE);
  if (r.isError()) return r;
  // Less than the check value leaves nothing to unwrap into.
  if (count < kIcvBytes) return parameterCheckFailed(u"wrapped.getAvailable() >= ivSizeBytes()", ZT_HERE);
  // 24 bytes leave 16. 8 bytes leave 0 and go on to the loop, which refuses them, so they end in
  // eIntegrityFailed and not in a parameter error.
  const uint32_t expected = count - kIcvBytes;
  const uint32_t sizeBefore = data.block() ? data.block()->size() : 0;
  // The room must exist even for an empty result, so that the library has somewhere to write.
  r = data.reserve(expected > 0 ? expected : 1);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // Comes before the loop, so the block is marked by the time key bytes are written into it.
  qelcrypto::markSecure(data);
  const uint32_t produced = WrapLoop(context_).unwrap(wrapped.getReadPointer(), count, data.getWritePointer());
  r = wrapped.skip(count);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // 0 stands for a refused length as well as for a wrong check value, so 12 bytes give the same
  // error as a wrong key.
  if (produced == 0) {
    // What a failed unwrap left in the room must not look like key bytes.
    qelcrypto::dropRoom(data, sizeBefore);
    return ztResultAt(ZTResult(ZTSecurityError::eIntegrityFailed, u"Expected output of unwrap to be %Iu but it was %d.",
                               static_cast<size_t>(expected), 0),
                      ZT_HERE);
  }
  r = data.advance(produced, true);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTAesUnwrapperImpl::unwrapKey(ZTMemReader& wrapped, std::shared_ptr<IKey>& key) {
  return qelcrypto::unwrapSerializedKey(*this, wrapped, key);
}

ZTResult ZTAes128Wrapper::create(const std::shared_ptr<IKey>& wrappingKey, std::shared_ptr<IKeyWrapper>& out) {
  // ZTAesWrapperImpl would also take 24 and 32 byte keys; this check is what limits the class to
  // 16.
  QELCRYPTO_RETURN_IF_ERROR(checkAes128Key(wrappingKey));
  QELCRYPTO_RETURN_IF_ERROR(ZTAesWrapperImpl::create(wrappingKey, out));
  return ZTError::eNoError;
}

ZTResult ZTAes128Unwrapper::create(const std::shared_ptr<IKey>& wrappingKey, std::shared_ptr<IKeyUnwrapper>& out) {
  QELCRYPTO_RETURN_IF_ERROR(checkAes128Key(wrappingKey));
  QELCRYPTO_RETURN_IF_ERROR(ZTAesUnwrapperImpl::create(wrappingKey, out));
  return ZTError::eNoError;
}
