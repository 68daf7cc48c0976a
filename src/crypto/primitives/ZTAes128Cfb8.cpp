/*
 * Fixes the generic OpenSSL ciphers to AES-128 in CFB8 mode. Each factory first checks that the
 * library is initialised, then hands key, IV reader and padding flag to the generic encryptor or
 * decryptor with the mode filled in, and passes a failure on with its own location.
 */
#include "crypto/primitives/ZTAes128Cfb8.h"

#include <openssl/evp.h>

#include "crypto/core/CryptoSupport.h"
#include "crypto/core/LibraryMgr.h"
#include "crypto/primitives/ZTOpensslCipher.h"

using qelcrypto::openssl::LibraryMgr;

namespace {
// An uninitialised library is an assertion here and not an error result, since a plain length has
// no room to report one.
uint32_t cfb8IvLength() {
  QELCRYPTO_ASSERT(LibraryMgr::getInstance()->isInitialized());
  return static_cast<uint32_t>(EVP_CIPHER_get_iv_length(EVP_aes_128_cfb8()));
}
}  // namespace

ZTResult ZTAes128Cfb8Encryptor::create(const std::shared_ptr<IKey>& key, ZTMemReader& iv,
                                       std::shared_ptr<IEncryptor>& out, bool padding) {
  if (!LibraryMgr::getInstance()->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTResult r = ZTOpensslEncryptor::create(key, iv, EVP_aes_128_cfb8(), padding, out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

uint32_t ZTAes128Cfb8Encryptor::ivLength() { return cfb8IvLength(); }

ZTResult ZTAes128Cfb8Decryptor::create(const std::shared_ptr<IKey>& key, ZTMemReader& iv,
                                       std::shared_ptr<IDecryptor>& out, bool padding) {
  if (!LibraryMgr::getInstance()->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTResult r = ZTOpensslDecryptor::create(key, iv, EVP_aes_128_cfb8(), padding, out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

uint32_t ZTAes128Cfb8Decryptor::ivLength() { return cfb8IvLength(); }
