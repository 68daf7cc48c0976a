#include "runtime/core/ZTAllocator.h"

#include <string.h>

#include <new>

ZTAllocator::~ZTAllocator() = default;

void* ZTAllocator::allocate(uint32_t bytes) { return ::operator new(bytes, std::nothrow); }

void ZTAllocator::free(void* block) { ::operator delete(block); }

void ZTAllocator::beginRelease() {}

ZTAllocation::~ZTAllocation() {
  if (allocator) allocator->free(block);
}

namespace zt {

char16_t* allocUnits(ZTAllocator* allocator, uint64_t units) {
  if (units == 0 || units > 0x7FFFFFFFu) return nullptr;
  if (allocator) return static_cast<char16_t*>(allocator->allocate(static_cast<uint32_t>(units * 2)));
  return new (std::nothrow) char16_t[units];
}

void freeUnits(ZTAllocator* allocator, char16_t* units) {
  if (!units) return;
  if (allocator)
    allocator->free(units);
  else
    delete[] units;
}

}  // namespace zt

void ztSecureZero(void* buffer, uint64_t bytes) {
  if (buffer && bytes) explicit_bzero(buffer, bytes);
}
