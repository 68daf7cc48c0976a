// ZTAnsiX942Kdf: key material from a shared secret Z and other information I, in the layout of
// the ANSI X9.63 key derivation: the first L bytes of SHA-1(Z || C1 || I) || SHA-1(Z || C2 || I)
// || ..., where Cn is n as 4 bytes big-endian.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/core/ZTResult.h"

class IKey;
class ZTMemReader;
class ZTMemWriter;

class ZTAnsiX942Kdf {
 public:
  // Z and I are everything left in their readers, which end at their ends. The writer's block is
  // marked secure. L = 0 is reported as a likely caller fault but answers eNoError.
  static ZTResult derive(ZTMemReader& secret, ZTMemReader& otherInfo, uint32_t count, ZTMemWriter& writer);
  static ZTResult deriveSymmetricKey(ZTMemReader& secret, ZTMemReader& otherInfo, uint32_t count,
                                     std::shared_ptr<IKey>& out);
};
