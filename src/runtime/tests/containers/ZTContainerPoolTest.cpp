/*
 * Checks how the container pool hands out memory: bumping through its inline block, moving on to
 * heap blocks, passing requests straight to the heap, and starting again after a reset. The tests
 * tell these cases apart by remaining(), heapBlocks() and the header word in front of each
 * allocation. That word is zero for a direct heap allocation and otherwise not; for the inline
 * block it is the block's address.
 */
#include "runtime/containers/ZTContainerPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Pool = ZTContainerPool;

// Reads the word just before the payload, so p must come from a pool and must not have been freed.
uintptr_t headerWord(void* p) { return *reinterpret_cast<uintptr_t*>(static_cast<unsigned char*>(p) - Pool::kWordBytes); }

TEST(ContainerPool, BumpsAndAligns) {
  Pool pool;
  EXPECT_EQ(pool.remaining(), Pool::kArenaBytes);
  void* a = pool.allocate(1);
  EXPECT_EQ(pool.remaining(), Pool::kArenaBytes - 2 * Pool::kWordBytes) << "one byte rounds to a word plus the header";
  void* b = pool.allocate(13);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 8, 0u);
  EXPECT_EQ(static_cast<unsigned char*>(b) - static_cast<unsigned char*>(a), static_cast<ptrdiff_t>(Pool::footprint(1)));
  EXPECT_EQ(headerWord(a), reinterpret_cast<uintptr_t>(pool.inlineBlock()));
  std::memset(b, 0x5A, 13);
  pool.free(a);
  pool.free(b);
  EXPECT_EQ(pool.remaining(), Pool::kArenaBytes) << "freeing the last allocation rewinds the current block";
}

TEST(ContainerPool, LargeRequestsFitOrGoToTheHeap) {
  Pool pool;
  void* big = pool.allocate(5000);
  EXPECT_NE(headerWord(big), 0u) << "a large request that fits is served from the arena";
  // Leaves about the room of one 100-byte request, far too little for the 5000 bytes asked for
  // next.
  void* filler = pool.allocate(pool.remaining() - Pool::footprint(100) - 2 * Pool::kWordBytes + Pool::kWordBytes);
  ASSERT_NE(filler, nullptr);
  void* direct = pool.allocate(5000);
  EXPECT_EQ(headerWord(direct), 0u) << "a large request that does not fit goes straight to the heap";
  EXPECT_EQ(pool.heapBlocks(), 0u);
  pool.free(direct);
  pool.free(big);
  pool.free(filler);
}

TEST(ContainerPool, FreshBlocksAndReuse) {
  Pool pool;
  // Leave less room than the next request needs.
  void* fill = pool.allocate(Pool::kArenaBytes - Pool::footprint(0) - 56);
  const uint32_t left = pool.remaining();
  ASSERT_LT(left, Pool::footprint(100));
  // Too big for the rest of the inline block, so the pool takes a heap block, whose arena is then
  // untouched but for this one footprint.
  void* next = pool.allocate(100);
  EXPECT_EQ(pool.heapBlocks(), 1u);
  EXPECT_NE(pool.current(), pool.inlineBlock());
  EXPECT_EQ(pool.remaining(), Pool::kArenaBytes - Pool::footprint(100));
  // The inline block becomes free and is reused before any new heap block.
  pool.free(fill);
  pool.free(next);
  std::vector<void*> more;
  for (int i = 0; i < 3; ++i) more.push_back(pool.allocate(4000));
  EXPECT_EQ(pool.heapBlocks(), 1u) << "free blocks are reused before the heap is asked";
  for (void* p : more) pool.free(p);
}

TEST(ContainerPool, HeapBlockLimitAndReset) {
  Pool pool;
  std::vector<void*> all;
  // The count reckons with two requests to a block: the inline block and kMaxHeapBlocks heap
  // blocks take 2 * (kMaxHeapBlocks + 1), and the last two overflow to the heap.
  for (uint32_t i = 0; i < 2 * (Pool::kMaxHeapBlocks + 2); ++i) all.push_back(pool.allocate(4000));
  EXPECT_EQ(pool.heapBlocks(), Pool::kMaxHeapBlocks);
  EXPECT_EQ(headerWord(all.back()), 0u) << "past the block limit requests go to the heap";
  pool.free(all.back());
  all.pop_back();
  pool.reset();
  EXPECT_EQ(pool.remaining(), Pool::kArenaBytes);
  // These requests fit in the blocks kept over the reset, so none may carry a zero header.
  for (uint32_t i = 0; i < 2 * Pool::kMaxHeapBlocks; ++i) ASSERT_NE(headerWord(pool.allocate(4000)), 0u);
  EXPECT_EQ(pool.heapBlocks(), Pool::kMaxHeapBlocks) << "reset keeps heap blocks for reuse";
  // Direct allocations made before the reset are still owned by their callers.
  for (void* p : all)
    if (headerWord(p) == 0) pool.free(p);
}

}  // namespace
