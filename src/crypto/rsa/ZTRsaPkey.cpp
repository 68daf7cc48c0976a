/*
 * Turns the crypto layer's RSA numbers into OpenSSL EVP_PKEY objects and holds the loaded one.
 * RsaPkey first has the key class check the kind of key, then loadRsaKey lists the numbers by
 * parameter name and load builds the key object from them. Ownership passes outward through
 * EVP_PKEY** until RsaPkey keeps the result and frees it.
 */
#include "crypto/rsa/ZTRsaPkey.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include "crypto/core/CryptoSupport.h"
#include "crypto/core/LibraryMgr.h"
#include "crypto/rsa/ZTRsaPrivateKey.h"
#include "crypto/rsa/ZTRsaPublicKey.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/core/ZTString.h"

namespace qelcrypto::openssl {

namespace {

// Points at the key's own pointer, so the key must outlive the call to load.
struct Number {
  const char* name;
  const ZTBigInt::Ptr* value;
};

ZTResult load(const Number* numbers, int count, int selection, EVP_PKEY** out) {
  if (!LibraryMgr::getInstance()->isInitialized()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  // Room for n, e and d; count must not exceed 3. The builder refers to these numbers without
  // copying them until OSSL_PARAM_BLD_to_param, so they are freed only at the end.
  BIGNUM* values[3] = {nullptr, nullptr, nullptr};
  OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
  OSSL_PARAM* params = nullptr;
  EVP_PKEY_CTX* context = nullptr;
  ZTResult r = builder ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
  for (int i = 0; i < count && !r.isError(); ++i) {
    r = toBIGNUM(*numbers[i].value, &values[i]);
    if (!r.isError() && OSSL_PARAM_BLD_push_BN(builder, numbers[i].name, values[i]) != 1) r = errorResult(0);
  }
  if (!r.isError()) {
    params = OSSL_PARAM_BLD_to_param(builder);
    context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context) != 1 ||
        EVP_PKEY_fromdata(context, &key, selection, params) != 1)
      r = errorResult(0);
    else
      *out = key;
  }
  // Success and failure share this cleanup, as the free calls accept null. BN_clear_free wipes the
  // numbers, d among them.
  EVP_PKEY_CTX_free(context);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(builder);
  for (BIGNUM* value : values) BN_clear_free(value);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

}  // namespace

ZTResult loadRsaKey(const ZTRsaPublicKey& key, EVP_PKEY** out) {
  const Number numbers[] = {{OSSL_PKEY_PARAM_RSA_N, &key.n()}, {OSSL_PKEY_PARAM_RSA_E, &key.e()}};
  return load(numbers, 2, EVP_PKEY_PUBLIC_KEY, out);
}

ZTResult loadRsaKey(const ZTRsaPrivateKey& key, EVP_PKEY** out) {
  const Number numbers[] = {
      {OSSL_PKEY_PARAM_RSA_N, &key.n()}, {OSSL_PKEY_PARAM_RSA_E, &key.e()}, {OSSL_PKEY_PARAM_RSA_D, &key.d()}};
  return load(numbers, 3, EVP_PKEY_KEYPAIR, out);
}

RsaPkey::~RsaPkey() { EVP_PKEY_free(key_); }

template <class Key>
ZTResult RsaPkey::load(const std::shared_ptr<IKey>& key) {
  std::shared_ptr<Key> rsa;
  QELCRYPTO_RETURN_IF_ERROR(Key::fromKey(key, rsa));
  EVP_PKEY* loaded = nullptr;
  QELCRYPTO_RETURN_IF_ERROR(loadRsaKey(*rsa, &loaded));
  // The old key goes only now, so a failed load leaves it usable.
  EVP_PKEY_free(key_);
  key_ = loaded;
  return ZTError::eNoError;
}

ZTResult RsaPkey::loadPublic(const std::shared_ptr<IKey>& key) { return load<ZTRsaPublicKey>(key); }

ZTResult RsaPkey::loadPrivate(const std::shared_ptr<IKey>& key) { return load<ZTRsaPrivateKey>(key); }

uint32_t rsaSize(const EVP_PKEY* key) {
  const int size = key ? EVP_PKEY_get_size(key) : 0;
  if (size > 0) return static_cast<uint32_t>(size);
  // A null key ends here too, so asking the size before loading writes a log entry.
  ZTResult failure = errorResult(0);
  failure.logError(u"%s - Failed call to OpenSSL", ztMakeLocation(__func__, u"" __FILE__, __LINE__).c_str());
  return 0;
}

}  // namespace qelcrypto::openssl
