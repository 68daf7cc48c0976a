/*
 * Runs one OpenSSL cipher context for both directions, with thin encryptor and decryptor classes
 * on top that differ in the direction flag. Creation takes the sizes from the cipher, checks key
 * and IV against them, and only then loads the context. Each transform call feeds the whole input
 * and then runs the final step. A restart reloads the kept cipher, key and padding with a new IV.
 */
#include "crypto/primitives/ZTOpensslCipher.h"

#include <openssl/evp.h>

#include <cstddef>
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

// A constructor cannot report a failed allocation, so the context may be null here; start turns
// that into eNoMemory.
ZTOpensslCipher::ZTOpensslCipher(bool encrypting)
    : manager_(LibraryMgr::getInstance()), context_(nullptr), cipher_(nullptr), padding_(false),
      encrypting_(encrypting) {
  QELCRYPTO_ASSERT(manager_->isInitialized());
  context_ = EVP_CIPHER_CTX_new();
}

ZTOpensslCipher::~ZTOpensslCipher() {
  QELCRYPTO_ASSERT(manager_->isInitialized());
  EVP_CIPHER_CTX_free(context_);
}

// The length must match exactly. A cipher that takes no IV has length 0 and so wants an empty
// reader.
ZTResult ZTOpensslCipher::checkIv(const ZTMemReader& iv) const {
  if (iv.remaining() == _ivSizeBytes) return ZTError::eNoError;
  return parameterCheckFailed(
      u"(iv.getAvailable() == _ivSizeBytes)", ZT_HERE,
      encrypting_ ? u"Invalid iv size: Expected <%Iu>. Actual <%Iu>." : u"Invalid IV size: Expected <%Iu>. Actual <%Iu>.",
      static_cast<size_t>(_ivSizeBytes), static_cast<size_t>(iv.remaining()));
}

// Needs cipher_, key_ and padding_ in place and an IV that checkIv has passed, because the library
// reads the cipher's IV length from the bare pointer.
ZTResult ZTOpensslCipher::start(const uint8_t* iv) {
  if (!context_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  // Padding is set second because it is a setting of the cipher that the first call has just
  // loaded.
  if (EVP_CipherInit_ex(context_, cipher_, nullptr, key_->bytes().data(), iv, encrypting_ ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(context_, padding_ ? 1 : 0) != 1)
    return ztResultAt(errorResult(0), ZT_HERE);
  return ZTError::eNoError;
}

ZTResult ZTOpensslCipher::init(const std::shared_ptr<IKey>& key, ZTMemReader& iv, const EVP_CIPHER* cipher,
                               bool padding) {
  if (!manager_->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (!cipher) return parameterCheckFailed(u"cipher", ZT_HERE);
  // The sizes come first because the key and IV checks below compare against them.
  blockSizeBytes_ = static_cast<uint32_t>(EVP_CIPHER_get_block_size(cipher));
  _ivSizeBytes = static_cast<uint32_t>(EVP_CIPHER_get_iv_length(cipher));
  keyLengthBytes_ = static_cast<uint32_t>(EVP_CIPHER_get_key_length(cipher));
  cipher_ = cipher;
  std::shared_ptr<ZTSymmetricKey> symmetric;
  ZTResult r = ZTSymmetricKey::forCipher(key, keyLengthBytes_, symmetric);
  if (r.isError()) return r;
  r = checkIv(iv);
  if (r.isError()) return r;
  // Stored only after both checks have passed; restart takes a null key_ to mean that init never
  // got this far.
  key_ = std::move(symmetric);
  padding_ = padding;
  return start(iv.getReadPointer());
}

ZTResult ZTOpensslCipher::restart(ZTMemReader& iv) {
  if (!manager_->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTResult r = checkIv(iv);
  if (r.isError()) return r;
  if (!key_) return ztErrorAt(ZTError::eBadState, ZT_HERE);
  // The reset drops the cipher, key and padding along with any buffered input, which is why start
  // loads them all again.
  EVP_CIPHER_CTX_reset(context_);
  return start(iv.getReadPointer());
}

// Handles one whole message: update, then final. A failure up to and including the update leaves
// both reader and writer unadvanced; a failure in the final step comes after the input was
// consumed and the update's output counted.
ZTResultCode ZTOpensslCipher::transform(ZTMemReader& input, ZTMemWriter& output) {
  QELCRYPTO_ASSERT(manager_->isInitialized());
  const uint32_t count = input.remaining();
  ZTResult r = qelcrypto::checkInputSize(count, ZT_HERE);
  if (r.isError()) return logFailure(r, ZT_HERE);
  // Up to a block less one byte may be buffered ahead of this input. With 16-byte blocks, 20 bytes
  // of input ask for 35; with block size 1 and no input the room is 0, which is the case the spare
  // buffer below serves.
  const uint32_t room = count + blockSizeBytes_ - 1;
  r = output.reserve(room);
  if (r.isError()) return logFailure(r, ZT_HERE);
  static const unsigned char kNoData = 0;
  const unsigned char* in = count ? input.getReadPointer() : &kNoData;
  // Nothing is written when no room was asked for, and the block may then have no storage.
  unsigned char none[EVP_MAX_BLOCK_LENGTH];
  unsigned char* out = output.getWritePointer() ? output.getWritePointer() : none;
  int produced = 0;
  if (EVP_CipherUpdate(context_, out, &produced, in, static_cast<int>(count)) != 1)
    return logFailure(errorResult(0), ZT_HERE);
  if (static_cast<uint32_t>(produced) > room)
    ztAssertFailed(u"Too many bytes written by openssl to output buffer",
                   ztMakeLocation(__func__, u"" __FILE__, __LINE__).c_str());
  r = output.advance(static_cast<uint32_t>(produced));
  if (!r.isError()) r = input.skip(count);
  // The first reservation covered the update alone, so the final step gets a block of its own.
  if (!r.isError()) r = output.reserve(blockSizeBytes_);
  if (r.isError()) return logFailure(r, ZT_HERE);
  int last = 0;
  // With padding, encrypting 20 bytes in 16-byte blocks writes 16 above and 16 here. Without
  // padding the 4 bytes left over make this step fail, as does wrong padding when decrypting.
  if (EVP_CipherFinal_ex(context_, output.getWritePointer(), &last) != 1) return logFailure(errorResult(0), ZT_HERE);
  if (static_cast<uint32_t>(last) > blockSizeBytes_)
    ztAssertFailed(u"Too many bytes written by openssl to output buffer",
                   ztMakeLocation(__func__, u"" __FILE__, __LINE__).c_str());
  r = output.advance(static_cast<uint32_t>(last), true);
  if (r.isError()) return logFailure(r, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult ZTOpensslEncryptor::create(const std::shared_ptr<IKey>& key, ZTMemReader& iv, const EVP_CIPHER* cipher,
                                    bool padding, std::shared_ptr<IEncryptor>& out) {
  std::shared_ptr<ZTOpensslEncryptor> made(new (std::nothrow) ZTOpensslEncryptor());
  if (!made) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  ZTResult r = made->init(key, iv, cipher, padding);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // The caller's pointer is set only on success and keeps its old value otherwise.
  out = std::move(made);
  return r;
}

// Same steps as the encryptor's create; the direction comes from the constructor, so the cipher
// and key arguments are the same for both.
ZTResult ZTOpensslDecryptor::create(const std::shared_ptr<IKey>& key, ZTMemReader& iv, const EVP_CIPHER* cipher,
                                    bool padding, std::shared_ptr<IDecryptor>& out) {
  std::shared_ptr<ZTOpensslDecryptor> made(new (std::nothrow) ZTOpensslDecryptor());
  if (!made) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  ZTResult r = made->init(key, iv, cipher, padding);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  out = std::move(made);
  return r;
}
