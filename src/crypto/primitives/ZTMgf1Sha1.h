// ZTMgf1Sha1: the mask generation function MGF1 of PKCS #1 v2.0 over SHA-1, as a key expander.
#pragma once

#include <cstdint>

#include "runtime/core/ZTResult.h"

class ZTMemReader;
class ZTMemWriter;

class ZTMgf1Sha1 {
 public:
  // Appends `keySizeBytes` bytes of SHA-1(secret || C) for C = 0, 1, ... (32-bit big-endian) at
  // the writer, whose block is marked secure. The secret reader does not move.
  static ZTResult derive(const ZTMemReader& secret, uint32_t keySizeBytes, ZTMemWriter& writer);
};
