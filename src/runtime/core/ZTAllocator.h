// The allocator that strings, results, blocks and containers may draw their buffers from.
#pragma once

#include <cstdint>

class ZTAllocator {
 public:
  virtual ~ZTAllocator();
  // At least `bytes` bytes, or null.
  virtual void* allocate(uint32_t bytes);
  virtual void free(void* block);
  // Gives back everything allocated so far at once.
  virtual void reset() = 0;
  // Called by an owning container before it releases its members.
  virtual void beginRelease();
};

// One block and the allocator that issued it; gives the block back when destroyed.
struct ZTAllocation {
  ZTAllocator* allocator = nullptr;
  void* block = nullptr;

  ZTAllocation() = default;
  ZTAllocation(ZTAllocator* a, void* b) : allocator(a), block(b) {}
  ZTAllocation(const ZTAllocation&) = delete;
  ZTAllocation& operator=(const ZTAllocation&) = delete;
  ~ZTAllocation();
};

namespace zt {
// Units of 16-bit text from the allocator, or from the global heap when it is null.
char16_t* allocUnits(ZTAllocator* allocator, uint64_t units);
void freeUnits(ZTAllocator* allocator, char16_t* units);
}  // namespace zt

// Zeroes memory in a way the compiler cannot drop; secure strings and blocks wipe with it.
void ztSecureZero(void* buffer, uint64_t bytes);
