// ZTKeySerializer and ZTKeyDeserializer: keys in their travelling forms. A symmetric key travels
// as exactly its bytes (no length, tag or terminator); an RSA key as a property container whose
// byte-block members "n", "e", "d", "p", "q" hold its numbers (see ZTKeyDeserializerImpl).
#pragma once

#include <memory>

#include "runtime/core/ZTResult.h"

class IKey;
class IKeyUnwrapper;
class IKeyWrapper;
class ZTContainer;
class ZTMemReader;
class ZTMemWriter;

class ZTKeySerializer {
 public:
  // Marks the writer's block secure before the key bytes land in it.
  static ZTResult serializeSymmetricKey(const std::shared_ptr<IKey>& symmetricKey, ZTMemWriter& writer);
};

class ZTKeyDeserializer {
 public:
  // A key of all bytes left in the reader, which ends at its end.
  static ZTResult deserializeSymmetricKey(ZTMemReader& symmetricKey, std::shared_ptr<IKey>& out);
  static ZTResult deserializePublicKey(const ZTContainer& publicKey, std::shared_ptr<IKey>& out);
  static ZTResult deserializePrivateKey(const ZTContainer& privateKey, std::shared_ptr<IKey>& out);
};

namespace qelcrypto {

// The wrapKey of the key wrappers: the key's serialised bytes (with the serialiser's checks),
// wrapped by `wrapper`.
ZTResult wrapSerializedKey(IKeyWrapper& wrapper, const std::shared_ptr<IKey>& key, ZTMemWriter& wrapped);
// The unwrapKey of the key unwrappers: unwrapped by `unwrapper` into a secure block, then a
// symmetric key of all of it.
ZTResult unwrapSerializedKey(IKeyUnwrapper& unwrapper, ZTMemReader& wrapped, std::shared_ptr<IKey>& key);

}  // namespace qelcrypto
