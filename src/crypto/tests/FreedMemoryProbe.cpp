// Replaces the global operator new and delete of the test program: each block carries its size in
// a header, so that delete can search it while a probe is armed.
#include "crypto/tests/FreedMemoryProbe.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The header takes the larger of the two sizes, so the pointer handed out behind it keeps the
// alignment malloc gives. With a 16-byte max_align_t and an 8-byte size_t it is 16 bytes.
constexpr std::size_t kHeader = alignof(std::max_align_t) > sizeof(std::size_t) ? alignof(std::max_align_t)
                                                                                 : sizeof(std::size_t);
constexpr std::size_t kMaxNeedle = 64;

std::atomic<bool> armed{false};
std::atomic<bool> seen{false};
// The needle and its size are plain data: the constructor fills them before its release store to
// armed, and release() reads them only after an acquire load has returned true.
unsigned char needle[kMaxNeedle];
std::size_t needleSize = 0;

// Out of line, so that a debugger can stop where a needle is freed ("break noteSeen").
[[gnu::noinline]] void noteSeen() noexcept { seen.store(true, std::memory_order_release); }

// Takes its memory from malloc, because a new expression here would come straight back to this
// function.
void* allocate(std::size_t size) noexcept {
  unsigned char* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  return block + kHeader;
}

void release(void* p) noexcept {
  if (!p) return;
  unsigned char* block = static_cast<unsigned char*>(p) - kHeader;
  // The search has to come before std::free, after which the bytes may no longer be read.
  if (armed.load(std::memory_order_acquire)) {
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    const unsigned char* data = static_cast<const unsigned char*>(p);
    // std::search returns the end when nothing matches, which is also the answer for a block
    // shorter than the needle.
    if (std::search(data, data + size, needle, needle + needleSize) != data + size)
      noteSeen();
  }
  std::free(block);
}

void* allocateOrThrow(std::size_t size) {
  void* p = allocate(size);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
// The size passed by the compiler is ignored, since the header already holds it and the unsized
// forms have no other source.
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace cryptotest {

FreedMemoryProbe::FreedMemoryProbe(std::string_view text) {
  needleSize = std::min(text.size(), kMaxNeedle);
  std::memcpy(needle, text.data(), needleSize);
  // Cleared before arming, so a hit from an earlier probe is not reported by this one.
  seen.store(false);
  // An empty needle leaves the probe unarmed: std::search finds an empty pattern at the start of
  // any non-empty block, so each such free would count as a hit.
  armed.store(needleSize > 0, std::memory_order_release);
}

FreedMemoryProbe::~FreedMemoryProbe() { armed.store(false, std::memory_order_release); }

bool FreedMemoryProbe::sawNeedle() const { return seen.load(std::memory_order_acquire); }

}  // namespace cryptotest
