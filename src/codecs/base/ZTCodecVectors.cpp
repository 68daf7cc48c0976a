#include "codecs/base/ZTCodecVectors.h"

#include <atomic>

namespace {

std::atomic<bool> vectorsAllowed{true};

bool processorHasAvx2() {
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

}  // namespace

bool ztCodecsAvx2() { return processorHasAvx2() && vectorsAllowed.load(std::memory_order_relaxed); }

void ztCodecsAllowVectors(bool allowed) { vectorsAllowed.store(allowed, std::memory_order_relaxed); }
