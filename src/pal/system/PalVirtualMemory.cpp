#include "pal/system/PalVirtualMemory.h"

#include <sys/mman.h>
#include <unistd.h>

namespace pal {

size_t pageSize() {
  static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

void* allocatePages(size_t bytes) {
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

bool protectPages(void* address, size_t bytes, bool accessible) {
  return ::mprotect(address, bytes, accessible ? PROT_READ | PROT_WRITE : PROT_NONE) == 0;
}

bool freePages(void* address, size_t bytes) { return ::munmap(address, bytes) == 0; }

}  // namespace pal
