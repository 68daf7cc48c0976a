// The scan decoder's colour pass merged with a layer of the tile: one pass from the planes to the
// tile's pixels instead of a pass to a buffer of natural pixels and a merge of the two.
#pragma once

#include <cstdint>

#include "codecs/jpeg/ZTJpegDctInternal.h"

namespace jpegdct {

struct MergeKernels {
  // Four-byte pixels at `out` (any alignment): layer[i] where it is not `key`, else the pixel
  // fromYcc gives for (y[i], cb[i], cr[i]).
  void (*fromYccMerge)(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t count, const ByteShifts& at,
                       const uint32_t* layer, uint32_t key, uint8_t* out);
};
const MergeKernels& scalarMergeKernels();
// Null when this processor lacks AVX2.
const MergeKernels* vectorMergeKernels();
// The vector kernels where the processor has them (and tests allow them).
const MergeKernels& mergeKernels();

// Kernels::inversePair for AVX-512's registers, with `limits` from pairLimits(quant): null where
// the processor lacks AVX-512 or tests turned the AVX-512 paths off.
using InversePair = void (*)(const int16_t a[64], const int16_t b[64], const uint16_t quant[64],
                             const uint16_t limits[64], uint8_t* outA, uint8_t* outB, uint32_t stride);
InversePair wideInversePair();
// Per coefficient the largest magnitude the pair kernel's 16-bit path takes with these quantisers.
void pairLimits(const uint16_t quant[64], uint16_t limits[64]);

// The two image rows of a chroma row with 2 x 2 sampling: for each chroma plane the row
// (`cb[1]`, `cr[1]`) and its neighbours above ([0]) and below ([2]).
struct RowPair {
  const uint8_t* y[2];
  const uint8_t* cb[3];
  const uint8_t* cr[3];
  // Null without a layer to merge with.
  const uint32_t* layer[2];
  // out[1] null when the image ends after the first row.
  uint8_t* out[2];
};
// Both rows at once: upsampleRow on each chroma row with the neighbour on its side, then
// fromYcc (or fromYccMerge with the rows' layer) of `width` pixels (at most 2 x chromaWidth,
// chromaWidth at least 2), without the upsampled rows in between. Four-byte pixels, any
// alignment.
using RowPairKernel = void (*)(const RowPair& rows, uint32_t width, uint32_t chromaWidth, const ByteShifts& at,
                               uint32_t key);
// Null when this processor lacks AVX-512 (F, BW, VL, VBMI and VNNI).
RowPairKernel wideRowPairKernel();
// The same where the processor has it and tests allow the AVX-512 paths, else null.
RowPairKernel rowPairKernel();

}  // namespace jpegdct
