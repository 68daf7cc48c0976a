// RSASSA-PKCS1-v1_5 signatures over SHA-1 (PKCS #1 v2.0): the EMSA-PKCS1-v1_5 encoding of the
// data's SHA-1 DigestInfo, under the private key. ZTRsa1024* demand 1024-bit keys.
#pragma once

#include <memory>

#include "crypto/core/ISigner.h"
#include "crypto/rsa/ZTRsaPkey.h"
#include "runtime/core/ZTResult.h"

class ZTMemBlock;

namespace qelcrypto::openssl {
class LibraryMgr;
}
class IHash;
class IKey;

// A default-constructed object has no key or hash, and only create can supply them, as init is
// private.
class ZTRsaPkcs1v20Sha1Signer : public ISigner {
 public:
  // keySizeBytes is the exact modulus length in bytes, not a minimum: 128 accepts a 1024-bit key
  // and refuses a 2048-bit one.
  static ZTResult create(const std::shared_ptr<IKey>& privateKey, uint32_t keySizeBytes,
                         std::shared_ptr<ISigner>& out);

  ZTRsaPkcs1v20Sha1Signer();
  ~ZTRsaPkcs1v20Sha1Signer() override;
  ZTRsaPkcs1v20Sha1Signer(const ZTRsaPkcs1v20Sha1Signer&) = delete;
  ZTRsaPkcs1v20Sha1Signer& operator=(const ZTRsaPkcs1v20Sha1Signer&) = delete;

  // Signs what is left in data and writes keySizeBytes() bytes; a failed signing takes its
  // reserved room back out of signature.
  ZTResultCode sign(ZTMemReader& data, ZTMemWriter& signature) override;
  uint32_t keySizeBytes() const override;
  uint32_t signatureSizeBytes() const override { return keySizeBytes(); }
  uint32_t blockSizeBytes() const override;

 private:
  ZTResult init(const std::shared_ptr<IKey>& privateKey);

  // Declared first and so destroyed last: key_ and hash_ are released while the library manager is
  // still held.
  std::shared_ptr<qelcrypto::openssl::LibraryMgr> manager_;
  std::shared_ptr<IHash> hash_;
  qelcrypto::openssl::RsaPkey key_;
};

class ZTRsaPkcs1v20Sha1Verifier : public IVerifier {
 public:
  static ZTResult create(const std::shared_ptr<IKey>& publicKey, uint32_t keySizeBytes,
                         std::shared_ptr<IVerifier>& out);

  ZTRsaPkcs1v20Sha1Verifier();
  ~ZTRsaPkcs1v20Sha1Verifier() override;
  ZTRsaPkcs1v20Sha1Verifier(const ZTRsaPkcs1v20Sha1Verifier&) = delete;
  ZTRsaPkcs1v20Sha1Verifier& operator=(const ZTRsaPkcs1v20Sha1Verifier&) = delete;

  // Hashes what is left in data, then hands the digest to verifyDigest.
  ZTResultCode verify(ZTMemReader& data, ZTMemReader& signature) override;
  // The same over a SHA-1 digest made by the caller: for data hashed in pieces, as a file larger
  // than one hash input is.
  ZTResultCode verifyDigest(const ZTMemBlock& digest, ZTMemReader& signature);
  uint32_t keySizeBytes() const override;
  uint32_t signatureSizeBytes() const override { return keySizeBytes(); }
  uint32_t blockSizeBytes() const override;

 private:
  ZTResult init(const std::shared_ptr<IKey>& publicKey);

  // Keep this first, for the same destruction order as in the signer.
  std::shared_ptr<qelcrypto::openssl::LibraryMgr> manager_;
  std::shared_ptr<IHash> hash_;
  qelcrypto::openssl::RsaPkey key_;
};

// Not a signer itself: create hands out a ZTRsaPkcs1v20Sha1Signer with the size fixed at 128
// bytes.
class ZTRsa1024Pkcs1v20Sha1Signer {
 public:
  static ZTResult create(const std::shared_ptr<IKey>& privateKey, std::shared_ptr<ISigner>& out);
};

class ZTRsa1024Pkcs1v20Sha1Verifier {
 public:
  static ZTResult create(const std::shared_ptr<IKey>& publicKey, std::shared_ptr<IVerifier>& out);
};
