// RSA keys of the crypto layer as the library's key objects (EVP_PKEY), shared by the OAEP and
// signature classes. A private key is loaded as n, e and d only: the private operations then use
// d directly, whether or not the key was made with its primes.
#pragma once

#include <openssl/types.h>

#include "runtime/core/ZTResult.h"

class ZTRsaPrivateKey;
class ZTRsaPublicKey;

namespace qelcrypto::openssl {

// *out receives a new key object owned by the caller (EVP_PKEY_free).
ZTResult loadRsaKey(const ZTRsaPublicKey& key, EVP_PKEY** out);
ZTResult loadRsaKey(const ZTRsaPrivateKey& key, EVP_PKEY** out);

// The modulus length of a loaded key, or 0 (logged) when the library gives none.
uint32_t rsaSize(const EVP_PKEY* key);

}  // namespace qelcrypto::openssl
