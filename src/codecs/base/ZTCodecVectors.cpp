#include "codecs/base/ZTCodecVectors.h"

#include <atomic>

namespace {

std::atomic<bool> vectorsAllowed{true};

}  // namespace

const ZTCodecProcessor& ztCodecProcessor() {
  static const ZTCodecProcessor features = [] {
    ZTCodecProcessor f;
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    f.avx2 = __builtin_cpu_supports("avx2");
    f.avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vl");
    f.avx512vbmi = f.avx512 && __builtin_cpu_supports("avx512vbmi");
    f.avx512vnni = f.avx512 && __builtin_cpu_supports("avx512vnni");
#endif
    return f;
  }();
  return features;
}

bool ztCodecsAvx2() { return ztCodecProcessor().avx2 && vectorsAllowed.load(std::memory_order_relaxed); }

bool ztCodecsAvx512() { return ztCodecProcessor().avx512 && ztCodecsAvx2(); }

void ztCodecsAllowVectors(bool allowed) { vectorsAllowed.store(allowed, std::memory_order_relaxed); }
