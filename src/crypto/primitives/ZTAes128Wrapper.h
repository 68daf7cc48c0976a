// The AES key wrap of RFC 3394 with its default initial value: n 8-byte blocks wrap to n + 1, for
// any n from 1 (8 bytes wrap to 16 and 16 unwrap to 8, with the same loop as longer data).
// ZTAes128Wrapper and ZTAes128Unwrapper take 16-byte wrapping keys only; ZTAesWrapperImpl and
// ZTAesUnwrapperImpl do the work for any AES key length.
#pragma once

#include <openssl/types.h>

#include <memory>

#include "crypto/core/IKeyWrapper.h"

namespace qelcrypto::openssl {
class LibraryMgr;
}

class ZTAesWrapperImpl : public IKeyWrapper {
 public:
  static ZTResult create(const std::shared_ptr<IKey>& wrappingKey, std::shared_ptr<IKeyWrapper>& out);

  ZTAesWrapperImpl();
  ~ZTAesWrapperImpl() override;
  ZTAesWrapperImpl(const ZTAesWrapperImpl&) = delete;
  ZTAesWrapperImpl& operator=(const ZTAesWrapperImpl&) = delete;

  // The data must be a multiple of 8 bytes and not empty (eUnexpected for no data).
  ZTResult wrap(ZTMemReader& data, ZTMemWriter& wrapped) override;
  ZTResult wrapKey(const std::shared_ptr<IKey>& key, ZTMemWriter& wrapped) override;
  uint32_t keySizeBytes() const override { return keySize_; }
  uint32_t blockSizeBytes() const override { return 8; }
  uint32_t ivSizeBytes() const override { return ivSize_; }

 private:
  ZTResult init(const std::shared_ptr<IKey>& wrappingKey);

  std::shared_ptr<qelcrypto::openssl::LibraryMgr> manager_;
  EVP_CIPHER_CTX* context_;  // AES-ECB without padding, keyed once: the wrap loop's block cipher
  uint32_t keySize_;
  uint32_t ivSize_;
};

class ZTAesUnwrapperImpl : public IKeyUnwrapper {
 public:
  static ZTResult create(const std::shared_ptr<IKey>& unwrappingKey, std::shared_ptr<IKeyUnwrapper>& out);

  ZTAesUnwrapperImpl();
  ~ZTAesUnwrapperImpl() override;
  ZTAesUnwrapperImpl(const ZTAesUnwrapperImpl&) = delete;
  ZTAesUnwrapperImpl& operator=(const ZTAesUnwrapperImpl&) = delete;

  // A wrong key or changed bytes answer ZTSecurityError::eIntegrityFailed; the writer's position
  // then stays where it was.
  ZTResult unwrap(ZTMemReader& wrapped, ZTMemWriter& data) override;
  ZTResult unwrapKey(ZTMemReader& wrapped, std::shared_ptr<IKey>& key) override;
  uint32_t keySizeBytes() const override { return keySize_; }
  uint32_t blockSizeBytes() const override { return 8; }
  uint32_t ivSizeBytes() const override { return ivSize_; }

 private:
  ZTResult init(const std::shared_ptr<IKey>& unwrappingKey);

  std::shared_ptr<qelcrypto::openssl::LibraryMgr> manager_;
  EVP_CIPHER_CTX* context_;
  uint32_t keySize_;
  uint32_t ivSize_;
};

class ZTAes128Wrapper {
 public:
  static constexpr uint32_t kExpectedKeyLengthBytes = 16;
  static ZTResult create(const std::shared_ptr<IKey>& wrappingKey, std::shared_ptr<IKeyWrapper>& out);
};

class ZTAes128Unwrapper {
 public:
  static constexpr uint32_t kExpectedKeyLengthBytes = 16;
  static ZTResult create(const std::shared_ptr<IKey>& wrappingKey, std::shared_ptr<IKeyUnwrapper>& out);
};
