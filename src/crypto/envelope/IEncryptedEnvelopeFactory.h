// IEncryptedEnvelopeFactory: seals a byte string into a property container and opens it again.
#pragma once

#include <memory>

#include "runtime/core/ZTResult.h"

class IKey;
class ZTContainer;
class ZTMemReader;
class ZTMemWriter;

class IEncryptedEnvelopeFactory {
 public:
  // Consumes the data; sets the envelope's members (others it held stay).
  virtual ZTResult createEnvelope(const std::shared_ptr<IKey>& wrappingKey, ZTMemReader& data,
                                  ZTContainer& envelope) = 0;
  // Writes the data only once the envelope proved intact.
  virtual ZTResult openEnvelope(const std::shared_ptr<IKey>& unwrappingKey, const ZTContainer& envelope,
                                ZTMemWriter& data) = 0;
  virtual ~IEncryptedEnvelopeFactory() = default;
};
