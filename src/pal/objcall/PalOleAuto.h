// Automation values that cross processes: BSTRs (counted 16-bit text or bytes) and one-dimensional
// SAFEARRAYs. The memory layout is Windows' own: a BSTR points just past a 32-bit byte count and
// is followed by a zero 16-bit terminator, so byte-length BSTRs of any size keep their exact length.
#pragma once

#include <cstdint>

#include "pal/base/PalTypes.h"

namespace pal {

using BSTR = char16_t*;

// Null text gives a null BSTR. Allocation failures answer null.
BSTR sysAllocString(const char16_t* text);
// `length` characters from `text` (uninitialised when `text` is null).
BSTR sysAllocStringLen(const char16_t* text, uint32_t length);
// `bytes` bytes from `data` (uninitialised when `data` is null); the count is kept exactly.
BSTR sysAllocStringByteLen(const void* data, uint32_t bytes);
uint32_t sysStringLen(BSTR s);      // characters; byte count / 2
uint32_t sysStringByteLen(BSTR s);  // bytes
void sysFreeString(BSTR s);
// Zeroes the contents before freeing, for BSTRs that carried secrets.
void sysFreeStringWiped(BSTR s);

// The largest byte count a BSTR may hold here.
inline constexpr uint32_t kMaxBstrBytes = 0x7FFFFFF0u;

using VARTYPE = uint16_t;
inline constexpr VARTYPE VT_I4_ = 3;
inline constexpr VARTYPE VT_BSTR_ = 8;
inline constexpr VARTYPE VT_UI1_ = 17;

struct SAFEARRAYBOUND {
  uint32_t cElements;
  int32_t lLbound;
};

// One-dimensional arrays of BSTR, 32-bit integers or bytes. BSTR elements are owned by the array.
struct SAFEARRAY {
  uint16_t cDims;
  uint16_t fFeatures;
  uint32_t cbElements;
  uint32_t cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
  VARTYPE vt;
};

// Null for an unsupported type, a dimension count other than 1, or no memory.
SAFEARRAY* safeArrayCreate(VARTYPE vt, uint32_t dims, const SAFEARRAYBOUND* bounds);
// For BSTR arrays the element is copied in and out: `value` points to a BSTR; the BSTR written by
// get is a new copy the caller frees. Index outside the bounds: DISP_E_BADINDEX.
HRESULT safeArrayPutElement(SAFEARRAY* array, const int32_t* indexes, const void* value);
HRESULT safeArrayGetElement(SAFEARRAY* array, const int32_t* indexes, void* value);
HRESULT safeArrayDestroy(SAFEARRAY* array);
VARTYPE safeArrayElementType(const SAFEARRAY* array);

}  // namespace pal
