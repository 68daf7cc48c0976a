// The SRP credentials with which a machine set up for unattended support proves itself: a random
// salt and the version-0 SRP verifier of the unattended access code. The access code itself is
// never kept. Free functions without state; every error carries this file's location.
#pragma once

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

namespace AuthenticationManager {

inline constexpr uint32_t kSaltBytes = 16;

// 2021 for an empty access code. Both blocks come back secure; nothing is stored.
ZTResult makeSaltAndVerifier(const ZTString& accessCode, ZTMemBlock& salt, ZTMemBlock& verifier);

}  // namespace AuthenticationManager
