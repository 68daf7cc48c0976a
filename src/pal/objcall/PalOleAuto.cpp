/*
 * Builds counted strings and one-dimensional arrays on malloc and calloc. Every string allocator
 * ends in allocBytes, which puts the byte count in front of the pointer it returns, so length
 * queries and frees first step back with blockOf. Arrays check each index through slot, and copy
 * string elements on the way in and out, so an array and its callers never share a string. No lock
 * is taken: callers using one array from several threads must order the calls themselves.
 */
#include "pal/objcall/PalOleAuto.h"

#include "pal/objcall/PalOleAutoTestHooks.h"

#include <string.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace pal {
namespace {

// Header word, contents, two zero bytes; contents start 4 bytes in, as on Windows.
BSTR allocBytes(const void* data, uint32_t bytes) {
  if (bytes > kMaxBstrBytes) return nullptr;
  auto* block = static_cast<uint8_t*>(std::malloc(sizeof(uint32_t) + size_t{bytes} + 2));
  if (!block) return nullptr;
  std::memcpy(block, &bytes, sizeof bytes);
  uint8_t* contents = block + sizeof(uint32_t);
  if (data) std::memcpy(contents, data, bytes);
  // Set byte by byte because an odd count leaves the terminator unaligned: 3 bytes make a 9-byte
  // block with zeros at contents[3] and contents[4].
  contents[bytes] = 0;
  contents[bytes + 1] = 0;
  return reinterpret_cast<BSTR>(contents);
}

uint8_t* blockOf(BSTR s) { return reinterpret_cast<uint8_t*>(s) - sizeof(uint32_t); }

bool supported(VARTYPE vt) { return vt == VT_BSTR_ || vt == VT_I4_ || vt == VT_UI1_; }

uint32_t elementSize(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR_: return sizeof(BSTR);
    case VT_I4_: return sizeof(int32_t);
    default: return 1;
  }
}

// Turns an index into an element address. The subtraction is done in 64 bits because it can leave
// the 32-bit range. With lower bound -2 and 3 elements, index 0 gives i = 2 and is accepted, index
// 1 gives 3 and is refused.
bool slot(SAFEARRAY* a, const int32_t* indexes, uint8_t** where) {
  const int64_t i = int64_t{*indexes} - a->rgsabound[0].lLbound;
  if (i < 0 || i >= int64_t{a->rgsabound[0].cElements}) return false;
  *where = static_cast<uint8_t*>(a->pvData) + i * a->cbElements;
  return true;
}

// Element puts of BSTRs still to fail on this thread as if their copy could not be allocated.
thread_local uint32_t tFailingPuts = 0;

}  // namespace

namespace detail {
void failBstrElementPutsForTest(uint32_t count) { tFailingPuts = count; }
}  // namespace detail

BSTR sysAllocString(const char16_t* text) {
  if (!text) return nullptr;
  size_t n = 0;
  while (text[n]) ++n;
  if (n > kMaxBstrBytes / 2) return nullptr;
  return allocBytes(text, static_cast<uint32_t>(n * 2));
}

BSTR sysAllocStringLen(const char16_t* text, uint32_t length) {
  // Checked before doubling, which would otherwise wrap: 0x80000000 characters would become 0
  // bytes.
  if (length > kMaxBstrBytes / 2) return nullptr;
  return allocBytes(text, length * 2);
}

BSTR sysAllocStringByteLen(const void* data, uint32_t bytes) { return allocBytes(data, bytes); }

uint32_t sysStringByteLen(BSTR s) {
  if (!s) return 0;
  uint32_t bytes;
  std::memcpy(&bytes, blockOf(s), sizeof bytes);
  return bytes;
}

uint32_t sysStringLen(BSTR s) { return sysStringByteLen(s) / 2; }

void sysFreeString(BSTR s) {
  if (s) std::free(blockOf(s));
}

void sysFreeStringWiped(BSTR s) {
  if (!s) return;
  // explicit_bzero is used since a plain memset just before a free may be optimised away.
  explicit_bzero(s, sysStringByteLen(s));
  sysFreeString(s);
}

SAFEARRAY* safeArrayCreate(VARTYPE vt, uint32_t dims, const SAFEARRAYBOUND* bounds) {
  if (!supported(vt) || dims != 1 || !bounds) return nullptr;
  auto* a = new (std::nothrow) SAFEARRAY{};
  if (!a) return nullptr;
  a->cDims = 1;
  a->cbElements = elementSize(vt);
  a->rgsabound[0] = bounds[0];
  a->vt = vt;
  // calloc: BSTR elements start null, numbers zero.
  a->pvData = std::calloc(size_t{bounds[0].cElements} ? bounds[0].cElements : 1, a->cbElements);
  if (!a->pvData) {
    delete a;
    return nullptr;
  }
  return a;
}

HRESULT safeArrayPutElement(SAFEARRAY* array, const int32_t* indexes, const void* value) {
  if (!array || !indexes || !value) return hr::E_INVALIDARG_;
  uint8_t* where;
  if (!slot(array, indexes, &where)) return hr::DISP_E_BADINDEX_;
  if (array->vt != VT_BSTR_) {
    std::memcpy(where, value, array->cbElements);
    return hr::S_OK_;
  }
  BSTR source = *static_cast<const BSTR*>(value);
  BSTR copy = nullptr;
  if (tFailingPuts > 0) {
    --tFailingPuts;
    return hr::E_OUTOFMEMORY_;
  }
  if (source) {
    copy = sysAllocStringByteLen(source, sysStringByteLen(source));
    if (!copy) return hr::E_OUTOFMEMORY_;
  }
  // The old element is freed only once the copy exists, so a failed put leaves the slot unchanged
  // and an element may be put back onto itself.
  BSTR old;
  std::memcpy(&old, where, sizeof old);
  sysFreeString(old);
  std::memcpy(where, &copy, sizeof copy);
  return hr::S_OK_;
}

HRESULT safeArrayGetElement(SAFEARRAY* array, const int32_t* indexes, void* value) {
  if (!array || !indexes || !value) return hr::E_INVALIDARG_;
  uint8_t* where;
  if (!slot(array, indexes, &where)) return hr::DISP_E_BADINDEX_;
  if (array->vt != VT_BSTR_) {
    std::memcpy(value, where, array->cbElements);
    return hr::S_OK_;
  }
  BSTR stored;
  std::memcpy(&stored, where, sizeof stored);
  BSTR copy = nullptr;
  // A null element reads back as null with S_OK; when the copy fails, `value` is left unwritten.
  if (stored) {
    copy = sysAllocStringByteLen(stored, sysStringByteLen(stored));
    if (!copy) return hr::E_OUTOFMEMORY_;
  }
  *static_cast<BSTR*>(value) = copy;
  return hr::S_OK_;
}

HRESULT safeArrayDestroy(SAFEARRAY* array) {
  if (!array) return hr::S_OK_;
  if (array->vt == VT_BSTR_) {
    auto* elements = static_cast<BSTR*>(array->pvData);
    for (uint32_t i = 0; i < array->rgsabound[0].cElements; ++i) sysFreeString(elements[i]);
  }
  std::free(array->pvData);
  delete array;
  return hr::S_OK_;
}

VARTYPE safeArrayElementType(const SAFEARRAY* array) { return array ? array->vt : 0; }

}  // namespace pal
