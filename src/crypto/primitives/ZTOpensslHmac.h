// ZTOpensslHmac: HMAC (RFC 2104) over one of the library's digests, as generator and checker in
// one object; and HMAC-SHA1 with its key rules: ZTHmacSha1 takes keys of 16 bytes or more,
// ZTHmac128Sha1 exactly 16. The MAC is always the digest's full length, never truncated.
//
// The key is set once, when the object is made; each MAC starts from a copy of that keyed state,
// so a MAC costs the digest's work and no look-up of the algorithm. One object may be used from
// any number of threads at once: every computation holds a context of its own, taken from the
// object's spares (a new copy when none is free) and given back when it ends.
#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "crypto/core/IMac.h"
#include "runtime/core/ZTResult.h"

namespace qelcrypto::openssl {
class LibraryMgr;
}
class IKey;
class ZTSymmetricKey;

class ZTOpensslHmac : public IMac, public IMacVerifier {
 public:
  static constexpr size_t kMaxDigestBytes = 64;

  // One MAC over data given in pieces, the same as one over the pieces joined. Failures are
  // logged; after one, every later call fails too.
  class Computation {
   public:
    explicit Computation(ZTOpensslHmac& hmac);
    ~Computation();
    Computation(const Computation&) = delete;
    Computation& operator=(const Computation&) = delete;

    // eBadParameter once the pieces together exceed the input limit.
    ZTResultCode update(const uint8_t* data, size_t count);
    // Writes the digest's whole length at `out` (eBadParameter when `room` is smaller; it never
    // exceeds kMaxDigestBytes) and tells it in `produced`. The computation is spent afterwards.
    ZTResultCode finish(uint8_t* out, size_t room, uint32_t& produced);

   private:
    ZTOpensslHmac& hmac_;
    EVP_MAC_CTX* context_;
    uint64_t count_ = 0;
    ZTResultCode state_;
  };

  static ZTResult create(const std::shared_ptr<IKey>& key, const EVP_MD* hashMethod, uint32_t macSize,
                         uint32_t blockSize, uint32_t minKeySizeBytes, std::shared_ptr<IMac>& out);
  static ZTResult createVerifier(const std::shared_ptr<IKey>& key, const EVP_MD* hashMethod, uint32_t macSize,
                                 uint32_t blockSize, uint32_t minKeySizeBytes, std::shared_ptr<IMacVerifier>& out);
  // Generator and checker in one, for callers that compute in pieces.
  static ZTResult make(const std::shared_ptr<IKey>& key, const EVP_MD* hashMethod, uint32_t macSize,
                       uint32_t blockSize, uint32_t minKeySizeBytes, std::shared_ptr<ZTOpensslHmac>& out);

  ZTOpensslHmac();
  ~ZTOpensslHmac() override;
  ZTOpensslHmac(const ZTOpensslHmac&) = delete;
  ZTOpensslHmac& operator=(const ZTOpensslHmac&) = delete;

  ZTResultCode mac(ZTMemReader& data, ZTMemWriter& mac) override;
  // The comparison takes the same time wherever the MACs differ.
  ZTResultCode verify(ZTMemReader& data, ZTMemReader& expected) override;
  uint32_t keySizeBytes() const override;
  uint32_t macSizeBytes() const override { return macSize_; }
  uint32_t blockSizeBytes() const override { return blockSize_; }

 private:
  // A keyed context ready for its first update, or null (logged) when none could be made.
  EVP_MAC_CTX* take();
  void giveBack(EVP_MAC_CTX* context);

  std::shared_ptr<qelcrypto::openssl::LibraryMgr> manager_;
  std::shared_ptr<ZTSymmetricKey> key_;
  const EVP_MD* method_;
  uint32_t macSize_;
  uint32_t blockSize_;
  // Keyed once and never used for a MAC: the state every computation's context is copied from.
  EVP_MAC_CTX* keyed_ = nullptr;
  std::mutex spareLock_;
  std::vector<EVP_MAC_CTX*> spare_;
};

class ZTHmacSha1 {
 public:
  static constexpr uint32_t kMacSizeBytes = 20;
  static constexpr uint32_t kBlockSizeBytes = 64;
  static constexpr uint32_t kMinKeySizeBytes = 16;

  static ZTResult create(const std::shared_ptr<IKey>& key, std::shared_ptr<IMac>& out);
  static ZTResult createVerifier(const std::shared_ptr<IKey>& key, std::shared_ptr<IMacVerifier>& out);
  static ZTResult createHmac(const std::shared_ptr<IKey>& key, std::shared_ptr<ZTOpensslHmac>& out);
};

// The integrity primitive of packet protection and the envelope.
class ZTHmac128Sha1 {
 public:
  static constexpr uint32_t kKeySizeBytes = 16;

  static ZTResult create(const std::shared_ptr<IKey>& integrityKey, std::shared_ptr<IMac>& out);
  static ZTResult createVerifier(const std::shared_ptr<IKey>& integrityKey, std::shared_ptr<IMacVerifier>& out);
  static ZTResult createHmac(const std::shared_ptr<IKey>& integrityKey, std::shared_ptr<ZTOpensslHmac>& out);
};
