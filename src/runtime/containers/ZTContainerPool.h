// The small-object pool every top-level property container allocates from: an inline arena of
// one block, up to 64 more blocks from the heap, a header word before every allocation naming its
// block (0 for a direct heap allocation). Allocation is a bounds check and a pointer bump, a
// release a decrement; reset() rewinds the whole pool in one walk.
//
// Layout on this platform: allocations are aligned to 8 bytes and carry an 8-byte header word; a
// block is 8,192 bytes including its header, the rest being its arena.
//
// Representation: all blocks form one doubly linked list; the blocks after `current` are free and
// are reused before a new block is taken from the heap. Not thread-safe: one container's thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/core/ZTAllocator.h"

class ZTContainerPool : public ZTAllocator {
 public:
  struct Block {
    uint32_t useCount;
    Block* next;
    Block* prev;
  };

  static constexpr uint32_t kBlockBytes = 8192;
  static constexpr uint32_t kWordBytes = sizeof(void*);
  static constexpr uint32_t kHeaderBytes = (sizeof(Block) + kWordBytes - 1) / kWordBytes * kWordBytes;
  static constexpr uint32_t kArenaBytes = kBlockBytes - kHeaderBytes;
  static constexpr uint32_t kDirectThreshold = 4096;  // larger requests that do not fit go to the heap
  static constexpr uint32_t kMaxHeapBlocks = 64;

  // Bytes an allocation of n bytes takes from an arena.
  static constexpr uint32_t footprint(uint32_t n) { return (n + kWordBytes - 1) / kWordBytes * kWordBytes + kWordBytes; }

  ZTContainerPool();
  ~ZTContainerPool() override;
  ZTContainerPool(const ZTContainerPool&) = delete;
  ZTContainerPool& operator=(const ZTContainerPool&) = delete;

  void* allocate(uint32_t bytes) override;
  void free(void* block) override;
  void reset() override;
  void beginRelease() override {}

  uint32_t remaining() const { return remaining_; }
  uint32_t heapBlocks() const { return heapBlocks_; }
  const Block* current() const { return current_; }
  const Block* inlineBlock() const { return &inline_.header; }

 private:
  struct alignas(16) InlineBlock {
    Block header;
    alignas(8) unsigned char arena[kArenaBytes];
  };
  static unsigned char* arenaOf(Block* b) { return reinterpret_cast<unsigned char*>(b) + kHeaderBytes; }
  void* direct(uint32_t b);
  void* takeFrom(Block* block, uint32_t b);

  InlineBlock inline_;
  uint32_t heapBlocks_;
  unsigned char* position_;
  uint32_t remaining_;
  Block* current_;
};
