/*
 * Serves small allocations by bumping a position through the current block, raising that block's
 * use count for each. When a request does not fit, the pool moves on to the next free block or
 * takes one from the heap, while larger requests go straight to malloc. The word before each
 * pointer tells free() which of these happened. A block whose count falls to zero is rewound if it
 * is current, and otherwise relinked behind the current one for reuse.
 */
#include "runtime/containers/ZTContainerPool.h"

#include <cstdlib>
#include <cstring>
#include <new>

static_assert(offsetof(ZTContainerPool::Block, useCount) == 0);

ZTContainerPool::ZTContainerPool() : heapBlocks_(0), remaining_(kArenaBytes), current_(&inline_.header) {
  static_assert(sizeof(InlineBlock) >= kBlockBytes);
  inline_.header = Block{0, nullptr, nullptr};
  position_ = arenaOf(current_);
}

ZTContainerPool::~ZTContainerPool() {
  // Freed blocks move in the list, so the inline block can sit anywhere: free every other block.
  Block* b = current_;
  while (b->prev) b = b->prev;
  while (b) {
    Block* next = b->next;
    if (b != &inline_.header) std::free(b);
    b = next;
  }
}

void* ZTContainerPool::direct(uint32_t b) {
  void* raw = std::malloc(b);
  if (!raw) return nullptr;
  *static_cast<Block**>(raw) = nullptr;
  return static_cast<unsigned char*>(raw) + kWordBytes;
}

void* ZTContainerPool::takeFrom(Block* block, uint32_t b) {
  *reinterpret_cast<Block**>(position_) = block;
  void* out = position_ + kWordBytes;
  position_ += b;
  remaining_ -= b;
  return out;
}

void* ZTContainerPool::allocate(uint32_t bytes) {
  // Leaves room for the rounding and the header word in footprint(), so the 32-bit sum cannot
  // wrap. A request of 10 bytes takes 16 + 8 = 24.
  if (bytes > 0xFFFFFFFFu - 2 * kWordBytes) return nullptr;
  const uint32_t b = footprint(bytes);
  if (b <= remaining_) {
    ++current_->useCount;
    return takeFrom(current_, b);
  }
  if (b > kDirectThreshold) return direct(b);
  Block* fresh = current_->next;
  if (!fresh) {
    if (heapBlocks_ >= kMaxHeapBlocks) return direct(b);
    void* raw = std::aligned_alloc(16, kBlockBytes);
    if (!raw) return nullptr;
    fresh = static_cast<Block*>(raw);
    *fresh = Block{0, nullptr, current_};
    current_->next = fresh;
    ++heapBlocks_;
  }
  // takeFrom() does not count, so the new allocation is counted here.
  fresh->useCount = 1;
  current_ = fresh;
  position_ = arenaOf(fresh);
  remaining_ = kArenaBytes;
  return takeFrom(fresh, b);
}

void ZTContainerPool::free(void* p) {
  if (!p) return;
  unsigned char* header = static_cast<unsigned char*>(p) - kWordBytes;
  Block* block = *reinterpret_cast<Block**>(header);
  if (!block) {
    std::free(header);
    return;
  }
  if (block->useCount == 0 || --block->useCount > 0) return;
  if (block == current_) {
    position_ = arenaOf(block);
    remaining_ = kArenaBytes;
    return;
  }
  // Move the now-free block right after the current one, so it is reused next.
  if (block->prev) block->prev->next = block->next;
  if (block->next) block->next->prev = block->prev;
  block->prev = current_;
  block->next = current_->next;
  if (current_->next) current_->next->prev = block;
  current_->next = block;
}

void ZTContainerPool::reset() {
  Block* b = current_;
  while (true) {
    b->useCount = 0;
    if (!b->prev) break;
    b = b->prev;
  }
  // The head of the list need not be the inline block, as free() relinks blocks.
  current_ = b;
  position_ = arenaOf(b);
  remaining_ = kArenaBytes;
}
