// Memory by whole pages, in place of VirtualAlloc, VirtualProtect and VirtualFree: what guard
// pages and buffers that must end exactly at a page boundary need.
#pragma once

#include <cstddef>

namespace pal {

// The size of a page in bytes.
size_t pageSize();
// `bytes` (rounded up to whole pages) of zeroed, readable and writable memory; null on failure.
void* allocatePages(size_t bytes);
// Makes the pages that hold [address, address + bytes) readable and writable, or, with
// `accessible` false, pages every touch of which faults. `address` is page-aligned.
bool protectPages(void* address, size_t bytes, bool accessible);
// Gives back what allocatePages answered (the same `bytes`).
bool freePages(void* address, size_t bytes);

}  // namespace pal
