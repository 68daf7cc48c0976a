// ZTSecurityAssociation: one security association as a value (two policies, two keys) and its
// travelling record: the keys wrapped under a conversation's encrypt key and the whole protected
// by an HMAC-SHA1 check value under the conversation's integrity key, bound to its SPI.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTResult.h"
#include "session/security/SecurityAssociation.h"

class IKey;
class ZTContainer;

namespace e2esec {

inline constexpr uint32_t eCryptoNone = comm::mcapi::security::SecurityPolicy::eEncryptionNone;
inline constexpr uint32_t eCryptoAes128Ctr = comm::mcapi::security::SecurityPolicy::eEncryptionAes128Ctr;
inline constexpr uint32_t eIntegrityNone = comm::mcapi::security::SecurityPolicy::eIntegrityNone;
inline constexpr uint32_t eIntegrityHmacSha1 = comm::mcapi::security::SecurityPolicy::eIntegrityHmacSha1;
inline constexpr uint32_t kSaKeyLength = 16;

class ZTSecurityAssociation {
 public:
  // A key is present exactly where its policy is not none (eBadParameter otherwise).
  static ZTResult create(const std::shared_ptr<IKey>& secrecyKey, const std::shared_ptr<IKey>& integrityKey,
                         uint32_t secrecyPolicy, uint32_t integrityPolicy,
                         std::shared_ptr<ZTSecurityAssociation>& out);
  // Key bytes are read only for a policy that is not none.
  static ZTResult createFromKeyBytes(uint32_t secrecyPolicy, const ZTMemBlock& secrecyKey, uint32_t integrityPolicy,
                                     const ZTMemBlock& integrityKey, std::shared_ptr<ZTSecurityAssociation>& out);

  // Writes "Icv", "Ps", "Pi", "Ks", "Ki".
  ZTResult serialize(const std::shared_ptr<IKey>& encryptKey, const std::shared_ptr<IKey>& integrityKey,
                     const ZTMemBlock& spiBlock, ZTContainer& target) const;
  // Nothing is unwrapped unless the check value over the record and the SPI holds (eSomeError).
  static ZTResult deserialize(const std::shared_ptr<IKey>& encryptKey, const std::shared_ptr<IKey>& integrityKey,
                              const ZTMemBlock& spiBlock, const ZTContainer& source,
                              std::shared_ptr<ZTSecurityAssociation>& out);

  uint32_t secrecyPolicy() const { return secrecyPolicy_; }
  uint32_t integrityPolicy() const { return integrityPolicy_; }
  const std::shared_ptr<IKey>& secrecyKey() const { return secrecyKey_; }
  const std::shared_ptr<IKey>& integrityKey() const { return integrityKey_; }

  // The check input: Ps, Ps again, Pi, then length and bytes of each wrapped key and of the SPI
  // block, integers big-endian.
  static ZTResult checkInput(uint32_t secrecyPolicy, uint32_t integrityPolicy, const ZTMemBlock& wrappedSecrecy,
                             const ZTMemBlock& wrappedIntegrity, const ZTMemBlock& spiBlock, ZTMemBlock& out);

 private:
  std::shared_ptr<IKey> secrecyKey_;
  std::shared_ptr<IKey> integrityKey_;
  uint32_t secrecyPolicy_ = eCryptoNone;
  uint32_t integrityPolicy_ = eIntegrityNone;
};

}  // namespace e2esec
