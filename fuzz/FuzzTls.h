// What the TLS fuzz targets share: a self-signed server certificate made in memory once per run
// (for 127.0.0.1; it is its own trusted root), the records of a client or server crypto handler
// over it, and a log forwarder that drops the failures the hostile input provokes.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "comm/io/CryptoConfig.h"
#include "comm/io/crypto/SSLBuilder.h"
#include "runtime/core/ZTLog.h"

namespace fuzztls {

inline void check(bool condition) {
  if (!condition) std::abort();  // a crash libFuzzer reports with its input
}

class Quiet : public ZTLogForwarder {
 public:
  int32_t forward(int32_t, const char16_t*, const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                  const char16_t*) override {
    return 0;
  }
};

inline void quietLog() {
  static const bool quiet = [] {
    ztInstallLogForwarder(std::make_shared<Quiet>(), 0);
    return true;
  }();
  (void)quiet;
}

inline std::string pemOf(int (*write)(BIO*, void*), void* object) {
  BIO* bio = BIO_new(BIO_s_mem());
  check(bio && write(bio, object) == 1);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<size_t>(n));
  BIO_free(bio);
  return pem;
}

struct Identity {
  std::string cert;
  std::string key;
};

inline Identity makeIdentity() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  check(key && cert);
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 7);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("server.test.example"),
                             -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
  check(san && X509_add_ext(cert, san, -1) == 1);
  X509_EXTENSION_free(san);
  check(X509_sign(cert, key, EVP_sha256()) > 0);
  Identity id;
  id.cert = pemOf([](BIO* b, void* c) { return PEM_write_bio_X509(b, static_cast<X509*>(c)); }, cert);
  id.key = pemOf(
      [](BIO* b, void* k) {
        return PEM_write_bio_PrivateKey(b, static_cast<EVP_PKEY*>(k), nullptr, nullptr, 0, nullptr, nullptr);
      },
      key);
  X509_free(cert);
  EVP_PKEY_free(key);
  return id;
}

inline const Identity& identity() {
  static const Identity id = makeIdentity();
  return id;
}

// The fuzzer's own root as the test set.
class TestSetLoader : public comm::dodiv::tls::AbstractCertificateLoader {
 public:
  explicit TestSetLoader(const std::string& pem) : AbstractCertificateLoader(comm::dodiv::tls::CTrustedCerts{"", pem, ""}) {}
  ZTResult liveMarker() override { return ZTStatus::eNo; }
};

// The records of a handler of the role (kClientRole or a server role).
inline comm::io::SSLBuilderInput builderInput(int32_t role) {
  comm::io::SSLBuilderInput input;
  input.config = std::make_shared<comm::io::CryptoConfig>();
  input.stats = std::make_shared<comm::io::CryptoStats>();
  input.config->certificateLoader = std::make_shared<TestSetLoader>(identity().cert);
  if (role != comm::io::crypto::kClientRole) input.config->serverIdentity = identity().cert + identity().key;
  return input;
}

}  // namespace fuzztls
