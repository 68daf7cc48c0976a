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

}  // namespace jpegdct
