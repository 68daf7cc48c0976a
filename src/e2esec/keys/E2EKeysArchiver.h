// E2EKeysArchiver: a self-contained copy of all the session's security associations, readable
// only with the RSA private key whose public key the request names. A fresh master key per
// export, wrapped by RSA OAEP for the recipient; the association records wrapped and checked
// under two keys derived from it; a check value over the archive's header. Only the key manager
// runs it (under its own lock); no session message leads here.
#pragma once

#include <cstdint>

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTResult.h"

class ZTContainer;

namespace e2esec {

class KeyManager;

class E2EKeysArchiver {
 public:
  static constexpr const char* kSecrecyLabel = "MulticastKeyArchiveSecrecy";
  static constexpr const char* kIntegrityLabel = "MulticastKeyArchiveIntegrity";

  E2EKeysArchiver();
  ~E2EKeysArchiver();
  E2EKeysArchiver(const E2EKeysArchiver&) = delete;
  E2EKeysArchiver& operator=(const E2EKeysArchiver&) = delete;

  ZTResult init(KeyManager* keyManager);
  ZTResult exportArchive(const ZTContainer& request, int64_t sessionId, ZTContainer& answer);
  // The check input over the answer's "Version", "Domain", "Diversifier" and "SessionId".
  static ZTResult header(const ZTContainer& answer, ZTMemBlock& out);

 private:
  ZTResult _exportSecurityAssociations(const ZTContainer& request, int64_t sessionId, ZTContainer& answer);

  KeyManager* _keyManager = nullptr;
};

}  // namespace e2esec
