// ZTOpensslHmac: HMAC (RFC 2104) over one of the library's digests, as generator and checker in
// one object; and HMAC-SHA1 with its key rules: ZTHmacSha1 takes keys of 16 bytes or more,
// ZTHmac128Sha1 exactly 16. The MAC is always the digest's full length, never truncated.
#pragma once

#include <openssl/types.h>

#include <memory>

#include "crypto/core/IMac.h"
#include "runtime/core/ZTResult.h"

namespace qelcrypto::openssl {
class LibraryMgr;
}
class IKey;
class ZTSymmetricKey;

class ZTOpensslHmac : public IMac, public IMacVerifier {
 public:
  static ZTResult create(const std::shared_ptr<IKey>& key, const EVP_MD* hashMethod, uint32_t macSize,
                         uint32_t blockSize, uint32_t minKeySizeBytes, std::shared_ptr<IMac>& out);
  static ZTResult createVerifier(const std::shared_ptr<IKey>& key, const EVP_MD* hashMethod, uint32_t macSize,
                                 uint32_t blockSize, uint32_t minKeySizeBytes, std::shared_ptr<IMacVerifier>& out);

  ZTOpensslHmac();

  ZTResultCode mac(ZTMemReader& data, ZTMemWriter& mac) override;
  // The comparison takes the same time wherever the MACs differ.
  ZTResultCode verify(ZTMemReader& data, ZTMemReader& expected) override;
  uint32_t keySizeBytes() const override;
  uint32_t macSizeBytes() const override { return macSize_; }
  uint32_t blockSizeBytes() const override { return blockSize_; }

 private:
  static ZTResult make(const std::shared_ptr<IKey>& key, const EVP_MD* hashMethod, uint32_t macSize,
                       uint32_t blockSize, uint32_t minKeySizeBytes, std::shared_ptr<ZTOpensslHmac>& out);

  std::shared_ptr<qelcrypto::openssl::LibraryMgr> manager_;
  std::shared_ptr<ZTSymmetricKey> key_;
  const EVP_MD* method_;
  uint32_t macSize_;
  uint32_t blockSize_;
};

class ZTHmacSha1 {
 public:
  static constexpr uint32_t kMacSizeBytes = 20;
  static constexpr uint32_t kBlockSizeBytes = 64;
  static constexpr uint32_t kMinKeySizeBytes = 16;

  static ZTResult create(const std::shared_ptr<IKey>& key, std::shared_ptr<IMac>& out);
  static ZTResult createVerifier(const std::shared_ptr<IKey>& key, std::shared_ptr<IMacVerifier>& out);
};

// The integrity primitive of packet protection and the envelope.
class ZTHmac128Sha1 {
 public:
  static constexpr uint32_t kKeySizeBytes = 16;

  static ZTResult create(const std::shared_ptr<IKey>& integrityKey, std::shared_ptr<IMac>& out);
  static ZTResult createVerifier(const std::shared_ptr<IKey>& integrityKey, std::shared_ptr<IMacVerifier>& out);
};
