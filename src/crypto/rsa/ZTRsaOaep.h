// RSAES-OAEP of PKCS #1 v2.0 with SHA-1, MGF1 over SHA-1 and an empty label: a k-byte modulus
// carries 1 to k - 42 bytes (86 for 1024 bits) and always produces k bytes. ZTRsa1024Oaep*
// demand 1024-bit keys.
#pragma once

#include <memory>

#include "crypto/core/IKeyWrapper.h"
#include "crypto/rsa/ZTRsaPkey.h"

namespace qelcrypto::openssl {
class LibraryMgr;
}

class ZTRsaOaepWrapper : public IKeyWrapper {
 public:
  // The public key's size must be `keySizeBytes`.
  static ZTResult create(const std::shared_ptr<IKey>& publicKey, uint32_t keySizeBytes,
                         std::shared_ptr<IKeyWrapper>& out);

  ZTRsaOaepWrapper();
  ~ZTRsaOaepWrapper() override;
  ZTRsaOaepWrapper(const ZTRsaOaepWrapper&) = delete;
  ZTRsaOaepWrapper& operator=(const ZTRsaOaepWrapper&) = delete;

  ZTResult wrap(ZTMemReader& data, ZTMemWriter& wrapped) override;
  // Symmetric keys only.
  ZTResult wrapKey(const std::shared_ptr<IKey>& key, ZTMemWriter& wrapped) override;
  uint32_t keySizeBytes() const override;
  uint32_t blockSizeBytes() const override;
  uint32_t ivSizeBytes() const override { return 0; }
  virtual ZTResult initPublic(const std::shared_ptr<IKey>& publicKey);

 private:
  std::shared_ptr<qelcrypto::openssl::LibraryMgr> manager_;
  qelcrypto::openssl::RsaPkey key_;
};

class ZTRsaOaepUnwrapper : public IKeyUnwrapper {
 public:
  static ZTResult create(const std::shared_ptr<IKey>& privateKey, uint32_t keySizeBytes,
                         std::shared_ptr<IKeyUnwrapper>& out);

  ZTRsaOaepUnwrapper();
  ~ZTRsaOaepUnwrapper() override;
  ZTRsaOaepUnwrapper(const ZTRsaOaepUnwrapper&) = delete;
  ZTRsaOaepUnwrapper& operator=(const ZTRsaOaepUnwrapper&) = delete;

  // A wrong key or ciphertext answers the library's error result (eSomeError).
  ZTResult unwrap(ZTMemReader& wrapped, ZTMemWriter& data) override;
  ZTResult unwrapKey(ZTMemReader& wrapped, std::shared_ptr<IKey>& key) override;
  uint32_t keySizeBytes() const override;
  uint32_t blockSizeBytes() const override;
  uint32_t ivSizeBytes() const override { return 0; }
  // eNotImplemented: unwrapping takes a private key.
  virtual ZTResult initPublic(const std::shared_ptr<IKey>& publicKey);
  virtual ZTResult initPrivate(const std::shared_ptr<IKey>& privateKey);

 private:
  std::shared_ptr<qelcrypto::openssl::LibraryMgr> manager_;
  qelcrypto::openssl::RsaPkey key_;
};

class ZTRsa1024OaepWrapper {
 public:
  static ZTResult create(const std::shared_ptr<IKey>& publicKey, std::shared_ptr<IKeyWrapper>& out);
};

class ZTRsa1024OaepUnwrapper {
 public:
  static ZTResult create(const std::shared_ptr<IKey>& privateKey, std::shared_ptr<IKeyUnwrapper>& out);
};
