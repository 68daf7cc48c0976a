// KeyManager: creates the session's end-to-end security associations and moves them between
// participants. The authenticator exports every association it holds, each wrapped under the two
// keys of one authentication conversation; the authenticatee imports them into its own session.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTResult.h"

class IKey;
class ZTContainer;

namespace comm::mcapi {
class IMSession;
}

namespace e2esec {

class KeyManager {
 public:
  static constexpr uint8_t eNullSA = 0;

  KeyManager();
  virtual ~KeyManager();
  KeyManager(const KeyManager&) = delete;
  KeyManager& operator=(const KeyManager&) = delete;

  ZTResult init(const std::shared_ptr<comm::mcapi::IMSession>& session);
  ZTResult createSa(uint8_t spi, uint32_t secrecyPolicy, const ZTMemBlockPtr& secrecyKey, uint32_t integrityPolicy,
                    const ZTMemBlockPtr& integrityKey);
  // Fresh 16-byte keys from the random source for each policy that is not none.
  ZTResult createRandomKeysAndSa(uint8_t spi, uint32_t secrecyPolicy, uint32_t integrityPolicy);
  // "SpiIndex" and one record "Spi<n>" per association, ascending.
  ZTResult exportSAs(const ZTMemBlock& encryptKey, const ZTMemBlock& integrityKey, ZTContainer& target);
  // Creates each association of the items in the session; the first failure ends the import and
  // those before it stay.
  ZTResult importSAs(const ZTMemBlock& encryptKey, const ZTMemBlock& integrityKey, const ZTContainer& source);

  // The key archive for the holder of the request's RSA key (E2EKeysArchiver); nothing but the
  // caller of this reaches it.
  virtual ZTResult exportKeyArchive(const ZTContainer& request, int64_t sessionId, ZTContainer& answer);

  std::set<uint8_t> getSpis() const;

 private:
  ZTResult createSaLocked(uint8_t spi, uint32_t secrecyPolicy, const ZTMemBlockPtr& secrecyKey,
                          uint32_t integrityPolicy, const ZTMemBlockPtr& integrityKey);
  ZTResult importOne(uint8_t spi, const std::shared_ptr<IKey>& encryptKey,
                     const std::shared_ptr<IKey>& integrityKey, const ZTContainer& record);

  mutable std::recursive_mutex lock_;
  std::set<uint8_t> spis_;
  std::shared_ptr<comm::mcapi::IMSession> session_;
};

}  // namespace e2esec
