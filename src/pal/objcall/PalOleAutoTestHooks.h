// What tests of this layer and of the layers above need of the automation types: never for
// product code.
#pragma once

#include <cstdint>

namespace pal::detail {

// The calling thread's next `count` element puts into BSTR arrays answer E_OUTOFMEMORY, as when
// the element's copy cannot be allocated (0 ends it).
void failBstrElementPutsForTest(uint32_t count);

}  // namespace pal::detail
