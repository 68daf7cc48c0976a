// The SRP credentials with which a machine set up for unattended support proves itself: a random
// salt and the version-0 SRP verifier of the unattended access code. The access code itself is
// never kept. Free functions without state; every error carries this file's location.
#pragma once

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

namespace AuthenticationManager {

inline constexpr uint32_t kSaltBytes = 16;

// The protected key of the local-machine hive (default view) that holds "Salt" and "Verifier":
// its values are protected with the machine's data protection, or encrypted under the
// machine-bound default key where that is unavailable. The machine hive is written by root only.
inline constexpr const char16_t* kKeyPath = u"Software/Orvane/Tessaly Ondrel Customer/User";
inline constexpr const char16_t* kSaltValue = u"Salt";
inline constexpr const char16_t* kVerifierValue = u"Verifier";

// makeSaltAndVerifier, then storeSaltAndVerifier; an empty code (2021) leaves the stored values.
ZTResult setPassword(const ZTString& accessCode);
// 2021 for an empty access code. Both blocks come back secure; nothing is stored.
ZTResult makeSaltAndVerifier(const ZTString& accessCode, ZTMemBlock& salt, ZTMemBlock& verifier);
// Writes "Salt", then "Verifier"; the first failure answers.
ZTResult storeSaltAndVerifier(const ZTMemBlock& salt, const ZTMemBlock& verifier);
// Reads "Salt", then "Verifier"; a missing value answers the registry's error.
ZTResult loadSaltAndVerifier(ZTMemBlock& salt, ZTMemBlock& verifier);
// Deletes "Salt", then "Verifier"; the first failure answers. A value already missing counts as
// deleted (the registry's rule), so the removal goes on to "Verifier".
ZTResult removeSaltAndVerifier();

}  // namespace AuthenticationManager
