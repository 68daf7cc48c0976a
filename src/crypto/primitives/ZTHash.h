// ZTHash: the MD5 of a text's UTF-8 bytes in one call.
#pragma once

#include "runtime/core/ZTResult.h"

class ZTMemBlock;
class ZTString;

class ZTHash {
 public:
  // Afterwards the block holds exactly the 16-byte digest (no terminating zero is hashed). The
  // text is often a pass phrase: the copies made of it here are wiped.
  static ZTResult md5(const ZTString& text, ZTMemBlock& digest);
};
