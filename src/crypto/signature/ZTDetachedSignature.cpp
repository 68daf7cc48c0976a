/*
 * Checks a SHA-256 signature over data that arrives in pieces, through OpenSSL's EVP_DigestVerify
 * calls. begin loads the key and opens a context, update feeds it any number of times and finish
 * gives the verdict. A null context_ means no check is running, which update and finish refuse
 * with eBadState.
 */
#include "crypto/signature/ZTDetachedSignature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

ZTDetachedSignature::~ZTDetachedSignature() { release(); }

// Nulling both pointers makes a second call harmless, as from the destructor after finish.
void ZTDetachedSignature::release() {
  EVP_MD_CTX_free(context_);
  EVP_PKEY_free(key_);
  context_ = nullptr;
  key_ = nullptr;
}

ZTResult ZTDetachedSignature::begin(const std::string& publicKeyPem) {
  release();
  BIO* text = BIO_new_mem_buf(publicKeyPem.data(), static_cast<int>(publicKeyPem.size()));
  if (text == nullptr) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  key_ = PEM_read_bio_PUBKEY(text, nullptr, nullptr, nullptr);
  BIO_free(text);
  if (key_ == nullptr) return ztErrorAt(ZTError::eBadFormat, u"no public key in the pinned key text", ZT_HERE);
  const int type = EVP_PKEY_get_base_id(key_);
  if (type != EVP_PKEY_RSA && type != EVP_PKEY_EC) {
    release();
    return ztErrorAt(ZTError::eNotImplemented, u"the pinned key is neither RSA nor EC", ZT_HERE);
  }
  context_ = EVP_MD_CTX_new();
  if (context_ == nullptr || EVP_DigestVerifyInit(context_, nullptr, EVP_sha256(), nullptr, key_) != 1) {
    release();
    return ztErrorAt(ZTError::eSomeError, u"EVP_DigestVerifyInit", ZT_HERE);
  }
  return ZTError::eNoError;
}

ZTResult ZTDetachedSignature::update(const uint8_t* data, size_t size) {
  if (context_ == nullptr) return ztErrorAt(ZTError::eBadState, ZT_HERE);
  // An empty piece is accepted without touching data, which may then be null.
  if (size != 0 && EVP_DigestVerifyUpdate(context_, data, size) != 1) return ztErrorAt(ZTError::eSomeError, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult ZTDetachedSignature::finish(const uint8_t* signature, size_t size) {
  if (context_ == nullptr) return ztErrorAt(ZTError::eBadState, ZT_HERE);
  // An empty signature counts as a mismatch without asking the library. The state is released
  // whatever the verdict, and negative library errors also end as eVerifyFailed.
  const int verdict = size == 0 ? 0 : EVP_DigestVerifyFinal(context_, signature, size);
  release();
  if (verdict != 1) return ztErrorAt(ZTError::eVerifyFailed, u"the signature does not match the pinned key", ZT_HERE);
  return ZTError::eNoError;
}
