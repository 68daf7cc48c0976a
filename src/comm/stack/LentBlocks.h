// Blocks a layer has handed up in packets and still keeps sight of: once the layers above are
// done with one, the layer fills it again instead of making a new block. Several are kept, as the
// layers above may hold the latest ones for a while (a fragment series being joined, a frame
// that continues past a read).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "comm/stack/StackPacket.h"
#include "runtime/core/ZTMemBlock.h"

namespace comm::stack {

template <size_t N>
class LentBlocks {
 public:
  // Keeps sight of a block handed up; the one kept longest is let go.
  void lend(std::shared_ptr<ZTMemBlock> block) {
    std::move_backward(kept_.begin(), kept_.end() - 1, kept_.end());
    kept_[0] = std::move(block);
  }
  // A kept block nobody else holds any more, of `size` bytes unless `size` is 0; false when
  // there is none.
  bool takeBack(std::shared_ptr<ZTMemBlock>& out, uint32_t size = 0) {
    std::shared_ptr<ZTMemBlock>* kept = firstFree(size);
    if (!kept) return false;
    out = std::move(*kept);
    return true;
  }
  // Exchanges `block` for a kept block of `size` bytes nobody else holds any more (no count is
  // touched); false when there is none.
  bool exchange(std::shared_ptr<ZTMemBlock>& block, uint32_t size) {
    std::shared_ptr<ZTMemBlock>* kept = size != 0 ? firstFree(size) : nullptr;
    if (!kept) return false;
    kept->swap(block);
    return true;
  }
  // A kept block nobody else holds any more, or else a new empty one; false without memory.
  bool takeBackOrMake(std::shared_ptr<ZTMemBlock>& out) { return takeBack(out) || make(out); }
  // A new empty block; false without memory.
  static bool make(std::shared_ptr<ZTMemBlock>& out) {
    try {
      out = std::make_shared<ZTMemBlock>();
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  void clear() { kept_ = {}; }

 private:
  // The first kept block nobody else holds, of `size` bytes unless `size` is 0.
  std::shared_ptr<ZTMemBlock>* firstFree(uint32_t size) {
    for (auto& kept : kept_)
      if (soleHolder(kept) && (size == 0 || kept->size() == size)) return &kept;
    return nullptr;
  }

  std::array<std::shared_ptr<ZTMemBlock>, N> kept_;
};

}  // namespace comm::stack
