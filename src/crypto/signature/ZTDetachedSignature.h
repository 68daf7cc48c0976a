// ZTDetachedSignature: checks a file's detached signature (SHA-256, as `openssl dgst -sha256
// -sign` makes it; RSA PKCS#1 v1.5 or ECDSA, by the key) against one pinned public key in PEM
// form. The data is fed in pieces; only a finish that matches answers success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/core/ZTResult.h"

struct evp_md_ctx_st;
struct evp_pkey_st;

class ZTDetachedSignature {
 public:
  ZTDetachedSignature() = default;
  ~ZTDetachedSignature();
  ZTDetachedSignature(const ZTDetachedSignature&) = delete;
  ZTDetachedSignature& operator=(const ZTDetachedSignature&) = delete;

  // 2017 for a text that holds no public key; 2018 for a key this check does not take.
  ZTResult begin(const std::string& publicKeyPem);
  ZTResult update(const uint8_t* data, size_t size);
  // 2022 (eVerifyFailed) when the signature does not match the data under the key; the object
  // must begin again afterwards.
  ZTResult finish(const uint8_t* signature, size_t size);

 private:
  void release();

  evp_md_ctx_st* context_ = nullptr;
  evp_pkey_st* key_ = nullptr;
};
