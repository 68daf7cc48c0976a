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

// A block as the block coder takes it, in zigzag order: each coefficient's magnitude, and the
// coefficient itself, one less where negative (whose low bits are the value bits), except at
// position 0: the DC as it is.
struct BlockSymbols {
  alignas(64) uint16_t magnitude[64];
  alignas(64) uint16_t value[64];
};
// Two blocks as Kernels::forwardQuantise takes them, to their symbols; nonzero as there.
using ForwardSymbols = void (*)(const uint8_t* a, const uint8_t* b, uint32_t stride, const Quantiser& quant,
                                BlockSymbols out[2], uint64_t nonzero[2]);
ForwardSymbols scalarForwardSymbols();
// AVX-512 (F, BW, VL and CD); null without.
ForwardSymbols wideForwardSymbols();

}  // namespace jpegdct
