// The key pair by which an automation agent proves itself to this program. The public half is a
// setting of the product (its built-in default is used while the setting is empty); the private
// half lives only in the serving process's protected store, never in the program or its sources.
// Both are the ZTXML text of a key container (RpcAuthentication).
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

class IKey;

// The challenge an agent proxy has signed: the only data an agent adapter signs.
inline constexpr uint32_t kQBNChallengeSize = 80;

// The setting holding the public key (the product key, machine hive) and the protected setting
// holding the private key (the product's secure key, machine hive).
inline constexpr const char16_t* kQBNAgentPublicKeySetting = u"QBNAgentPublicKey";
inline constexpr const char16_t* kQBNAgentPrivateKeySetting = u"QBNAgentPrivateKey";

// The public key of the setting, else the default. The parsed key is kept while the text stays.
ZTResult qbnAgentPublicKey(std::shared_ptr<IKey>& key);
// The private key of the protected setting, loaded once per process; a failed load (no setting,
// a text that is no private key) is answered and tried again on the next call.
ZTResult qbnAgentPrivateKey(std::shared_ptr<IKey>& key);
// The built-in public key text.
const char16_t* qbnAgentDefaultPublicKey();
