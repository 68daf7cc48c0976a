// The scan coder's colour conversion and 2 x 2 downsampling of a row pair in one pass: the
// full-resolution chroma is never stored and read back.
#pragma once

#include <cstdint>

#include "codecs/jpeg/ZTJpegDctInternal.h"

namespace jpegdct {

// A row pair's pixels and where its samples go.
struct PairRows {
  const uint32_t* above;
  const uint32_t* below;
  uint8_t* yAbove;
  uint8_t* yBelow;
  uint8_t* cb;
  uint8_t* cr;
};

struct PairKernels {
  // Two rows of `count` pixels (even) to their two luma rows and count / 2 samples of each
  // chroma component, as toYcc and then downsampleRow would give them.
  void (*toYccPair)(const uint32_t* above, const uint32_t* below, uint32_t count, const ByteShifts& at, uint8_t* yAbove,
                    uint8_t* yBelow, uint8_t* cb, uint8_t* cr);
  // The same for `n` pairs of one width: the constants are made once, not once a pair.
  void (*toYccPairs)(const PairRows* pairs, uint32_t n, uint32_t count, const ByteShifts& at);
};
const PairKernels& scalarPairKernels();
// Null when this processor lacks AVX2.
const PairKernels* vectorPairKernels();
// AVX-512 (F and BW); null without.
const PairKernels* widePairKernels();
// The vector kernels where the processor has them (and tests allow them).
const PairKernels& pairKernels();

}  // namespace jpegdct
