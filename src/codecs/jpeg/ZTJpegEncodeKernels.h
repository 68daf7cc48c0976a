// The scan coder's colour conversion and 2 x 2 downsampling of a row pair in one pass (the
// full-resolution chroma is never stored and read back), and its forward transform in zigzag order.
#pragma once

#include <cstdint>

#include "codecs/jpeg/ZTJpegDctInternal.h"

namespace jpegdct {

struct PairKernels {
  // Two rows of `count` pixels (even) to their two luma rows and count / 2 samples of each
  // chroma component, as toYcc and then downsampleRow would give them.
  void (*toYccPair)(const uint32_t* above, const uint32_t* below, uint32_t count, const ByteShifts& at, uint8_t* yAbove,
                    uint8_t* yBelow, uint8_t* cb, uint8_t* cr);
};
const PairKernels& scalarPairKernels();
// Null when this processor lacks AVX2.
const PairKernels* vectorPairKernels();
// AVX-512 (F and BW); null without.
const PairKernels* widePairKernels();
// The vector kernels where the processor has them (and tests allow them).
const PairKernels& pairKernels();

// Two blocks as Kernels::forwardQuantise gives them, but each block's coefficients in zigzag
// order (out[k] at zigzag position k), so that the block coder reads them without a table.
using ForwardZigzag = void (*)(const uint8_t* a, const uint8_t* b, uint32_t stride, const Quantiser& quant,
                               int16_t outA[64], int16_t outB[64], uint64_t nonzero[2]);
ForwardZigzag scalarForwardZigzag();
// AVX-512 (F, BW and VL); null without.
ForwardZigzag wideForwardZigzag();

}  // namespace jpegdct
