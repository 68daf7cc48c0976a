// RSA keys of the crypto layer as the library's key objects (EVP_PKEY), shared by the OAEP and
// signature classes. A private key is loaded as n, e and d only: the private operations then use
// d directly, whether or not the key was made with its primes.
#pragma once

#include <openssl/types.h>

#include <memory>

#include "runtime/core/ZTResult.h"

class IKey;
class ZTRsaPrivateKey;
class ZTRsaPublicKey;

namespace qelcrypto::openssl {

// *out receives a new key object owned by the caller (EVP_PKEY_free).
ZTResult loadRsaKey(const ZTRsaPublicKey& key, EVP_PKEY** out);
ZTResult loadRsaKey(const ZTRsaPrivateKey& key, EVP_PKEY** out);

// The modulus length of a loaded key, or 0 (logged) when the library gives none.
uint32_t rsaSize(const EVP_PKEY* key);

// The loaded key an OAEP or signature object works with, freed with the holder. Loading takes
// the key as the interface hands it over: ZTRsaPublicKey::fromKey or ZTRsaPrivateKey::fromKey
// decides whether it is of the right kind (their parameter-check failures otherwise), and what
// was held before is replaced only when the new key loaded.
class RsaPkey {
 public:
  RsaPkey() = default;
  ~RsaPkey();
  RsaPkey(const RsaPkey&) = delete;
  RsaPkey& operator=(const RsaPkey&) = delete;

  ZTResult loadPublic(const std::shared_ptr<IKey>& key);
  ZTResult loadPrivate(const std::shared_ptr<IKey>& key);
  // Null until a key loaded.
  EVP_PKEY* get() const { return key_; }
  // rsaSize of the loaded key.
  uint32_t size() const { return rsaSize(key_); }

 private:
  template <class Key>
  ZTResult load(const std::shared_ptr<IKey>& key);

  EVP_PKEY* key_ = nullptr;
};

}  // namespace qelcrypto::openssl
