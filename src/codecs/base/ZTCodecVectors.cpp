#include "codecs/base/ZTCodecVectors.h"

#include <atomic>

namespace {

std::atomic<bool> vectorsAllowed{true};

// What the processor offers, asked once.
struct Features {
  bool avx2 = false, avx512 = false;
  Features() {
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    avx2 = __builtin_cpu_supports("avx2");
    avx512 = __builtin_cpu_supports("avx512f");
#endif
  }
};

const Features& processor() {
  static const Features features;
  return features;
}

}  // namespace

bool ztCodecsAvx2() { return processor().avx2 && vectorsAllowed.load(std::memory_order_relaxed); }

bool ztCodecsAvx512() { return processor().avx512 && ztCodecsAvx2(); }

void ztCodecsAllowVectors(bool allowed) { vectorsAllowed.store(allowed, std::memory_order_relaxed); }
