// zlib compression of report blocks in place: the reference ends up designating the new block.
// Decompression stops at kMaxInflatedBytes, so a small hostile block cannot claim unbounded
// memory on the receiving side.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTResult.h"

class Compressor {
 public:
  static constexpr uint32_t kMaxInflatedBytes = 64u << 20;

  // 2021 for an empty reference; 2004 or 2020 when zlib fails.
  static ZTResult compress(std::shared_ptr<ZTMemBlock>& block);
  // 2021 for an empty reference; 2017 for input that is not zlib data or inflates past the cap.
  // On failure the reference is left as it was. The hint is the expected output size (0: none).
  static ZTResult uncompress(std::shared_ptr<ZTMemBlock>& block, uint32_t sizeHint = 0,
                             uint32_t maxBytes = kMaxInflatedBytes);
};
