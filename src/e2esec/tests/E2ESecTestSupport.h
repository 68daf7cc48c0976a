// Shared pieces of the session-security tests: byte helpers, a session whose security
// associations live in the session's own association store, and the library's X9.63 KDF.
#pragma once

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/core/ZTMemBlock.h"
#include "session/security/SecurityAssociation.h"
#include "session/tests/mcapi/FakeSharedSession.h"

namespace e2esectest {

using Bytes = std::vector<uint8_t>;
inline Bytes bytesOf(const ZTMemBlock& b) { return Bytes(b.data(), b.data() + b.size()); }
inline ZTMemBlock blockOf(const Bytes& b) { return ZTMemBlock(b.data(), static_cast<uint32_t>(b.size())); }

class SaSession : public sharedtest::FakeSharedSession {
 public:
  explicit SaSession(sharedtest::FakeBus& bus) : FakeSharedSession(bus, 1, 1) {}
  ZTResult createSA(int32_t spi, uint32_t ep, const ZTMemBlockPtr& ek, uint32_t ip, const ZTMemBlockPtr& ik) override {
    return store.createSA(spi, ep, ek ? *ek : ZTMemBlock(), ip, ik ? *ik : ZTMemBlock());
  }
  ZTResult getSA(int32_t spi, uint32_t& ep, ZTMemBlockPtr& ek, uint32_t& ip, ZTMemBlockPtr& ik) override {
    if (!ek) ek = std::make_shared<ZTMemBlock>();
    if (!ik) ik = std::make_shared<ZTMemBlock>();
    return store.getSA(spi, ep, *ek, ip, *ik);
  }
  ZTResult getSPIs(std::vector<uint8_t>& spis) override {
    store.getSPIs(spis);
    return ZTError::eNoError;
  }
  comm::mcapi::security::CSecurityAssociationManager store;
};

// 16 bytes of the library's X9.63 KDF over SHA-1; empty when it fails.
inline Bytes libraryX963(const Bytes& secret, const std::string& label) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "X963KDF", nullptr);
  if (!kdf) return {};
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
  char digest[] = "SHA1";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<uint8_t*>(secret.data()), secret.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(label.data()), label.size()),
      OSSL_PARAM_construct_end()};
  Bytes key(16);
  const int ok = EVP_KDF_derive(ctx, key.data(), key.size(), params);
  EVP_KDF_CTX_free(ctx);
  EVP_KDF_free(kdf);
  if (ok != 1) key.clear();
  return key;
}

}  // namespace e2esectest
