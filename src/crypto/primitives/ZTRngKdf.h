// ZTRngKdf: fresh key material from the random source.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/core/ZTResult.h"

class IKey;
class ZTMemWriter;

class ZTRngKdf {
 public:
  // Appends `count` random bytes (0 to 268,435,455) at the writer.
  static ZTResult generate(uint32_t count, ZTMemWriter& writer);
  static ZTResult generateSymmetricKey(uint32_t count, std::shared_ptr<IKey>& out);
};
