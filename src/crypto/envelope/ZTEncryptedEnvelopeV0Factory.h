// ZTEncryptedEnvelopeV0Factory: the version 0 envelope, a stored format. Members in order:
//   "Version"     int32 0
//   "Key"         container: "WrappingAlgorithm" ("kw-aes128" or "rsa-oaep-mgf1p") and
//                 "Ciphertext" (the 16-byte content key under the caller's key: RFC 3394 key
//                 wrap, 24 bytes, or RSA-OAEP under a 1024-bit key, 128 bytes)
//   "IV"          16 random bytes, the first counter block
//   "Ciphertext"  the data under the content key in the runtime's AES-128 counter mode
//   "ICV"         HMAC-SHA1 of IV || Ciphertext under a key derived from the content key
// The content key and IV are fresh for every envelope. One factory serves one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "crypto/envelope/IEncryptedEnvelopeFactory.h"

class ZTRng;

class ZTEncryptedEnvelopeV0Factory : public IEncryptedEnvelopeFactory {
 public:
  static constexpr int32_t kEncryptedEnvelopeVersion = 0;
  // Key wrapping algorithms a factory makes envelopes with.
  static constexpr uint32_t kAes128KeyWrap = 4480;
  static constexpr uint32_t kRsaOaep = 272;

  explicit ZTEncryptedEnvelopeV0Factory(uint32_t keyWrappingAlgorithm) : algorithm_(keyWrappingAlgorithm) {}

  ZTResult createEnvelope(const std::shared_ptr<IKey>& wrappingKey, ZTMemReader& data,
                          ZTContainer& envelope) override;
  // The wrapping algorithm is the envelope's own, whatever the factory makes.
  ZTResult openEnvelope(const std::shared_ptr<IKey>& unwrappingKey, const ZTContainer& envelope,
                        ZTMemWriter& data) override;

 private:
  uint32_t algorithm_;
  std::shared_ptr<ZTRng> rng_;  // made with the first envelope
};
