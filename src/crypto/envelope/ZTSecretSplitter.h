// ZTSecretSplitter: n-of-n XOR sharing. Every share has the secret's length; all shares XORed
// together, in any order, give the secret back, and any fewer give nothing about it.
#pragma once

#include <memory>
#include <vector>

#include "runtime/core/ZTMemBlock.h"

class ZTMemReader;
class ZTMemWriter;
class ZTRng;

class ZTSecretSplitter {
 public:
  // Fills the caller's shares (at least 2, sized by the caller): all but the last are random, the
  // last is the secret XOR all others. The shares are marked secure; the secret reader ends at
  // its end.
  static ZTResult split(ZTMemReader& secret, std::vector<ZTMemBlock>& keyShares);
  static ZTResult split(ZTMemReader& secret, std::vector<ZTMemBlock>& keyShares, const std::shared_ptr<ZTRng>& rng);
  // Writes the XOR of all shares at the writer.
  static ZTResult join(const std::vector<ZTMemBlock>& keyShares, ZTMemWriter& writer);
  // out = m1 XOR m2 (secure); the blocks must be of one size. `out` may be m1 or m2.
  static ZTResult xorBlocks(const ZTMemBlock& m1, const ZTMemBlock& m2, ZTMemBlock& out);
};
