// RpcComContainerTranslators: lists, vectors and sets in their component-object forms and back.
// Lists of texts, of blocks and of containers cross as one-dimensional SAFEARRAYs of BSTR with lower bound 0;
// vectors and sets of numbers as one byte-length BSTR holding the elements back to back, each a
// raw copy in the host's (little-endian) order. Every empty collection crosses as null. A partly
// filled output keeps the elements read before a failing one. None of them throws.
#pragma once

#include <cstdint>
#include <cstring>
#include <list>
#include <new>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

#include "ipc/core/RpcComTranslators.h"
#include "pal/objcall/PalOleAuto.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

class RpcComContainerTranslators {
 public:
  // 2021 without `out`; 12504 when the array cannot be made; an element that cannot be translated
  // or stored destroys the array, leaves `out` null and is answered (12505 for the array's own
  // refusal).
  static ZTResult stringListToSafeArray(const std::list<ZTString>& list, pal::SAFEARRAY** out);
  // A null array gives an empty list; 12505 for an element that cannot be read.
  static ZTResult safeArrayToStringList(pal::SAFEARRAY* array, std::list<ZTString>& list);
  // An absent block is a null element.
  static ZTResult memBlockVectorToSafeArray(const std::vector<ZTMemBlockPtr>& vector, pal::SAFEARRAY** out);
  // A null element gives an absent block.
  static ZTResult safeArrayToMemBlockVector(pal::SAFEARRAY* array, std::vector<ZTMemBlockPtr>& vector);

  // Lists of containers (records such as chat messages), one XML text per element, in order; as
  // the lists above, but an element the array refuses to store answers 12504.
  static ZTResult containerVectorToSafeArray(const std::vector<ZTContainer>& vector, pal::SAFEARRAY** out);
  // Empties the vector first; a null array leaves it empty.
  static ZTResult safeArrayToContainerVector(pal::SAFEARRAY* array, std::vector<ZTContainer>& vector);

  // Vectors of 32-bit values, of bytes and of 8-byte records (any element that is its bytes).
  template <class T>
  static ZTResult vectorToBstr(const std::vector<T>& vector, pal::BSTR* out);
  // Empties the vector and appends SysStringByteLen / sizeof(T) elements; a remainder is ignored.
  template <class T>
  static ZTResult bstrToVector(pal::BSTR in, std::vector<T>& vector);

  static ZTResult bstrToIntSet(pal::BSTR in, std::set<int32_t>& set);
  static ZTResult intSetToBstr(const std::set<int32_t>& set, pal::BSTR* out);
  // Pairs of 32-bit values, ordered by first then second value; 8 bytes each, first value first.
  template <class A, class B>
  static ZTResult bstrToPairSet(pal::BSTR in, std::set<std::pair<A, B>>& set);
  template <class A, class B>
  static ZTResult pairSetToBstr(const std::set<std::pair<A, B>>& set, pal::BSTR* out);

 private:
  // The elements of a set back to back in a new byte-length BSTR (null for none).
  template <class Set, class Put>
  static ZTResult setToBstr(const Set& set, uint32_t elementBytes, Put put, pal::BSTR* out);
  // Whether `count` elements fit in one BSTR.
  static bool fitsInBstr(size_t count, size_t elementBytes) {
    return count <= pal::kMaxBstrBytes / elementBytes;
  }
};

template <class T>
ZTResult RpcComContainerTranslators::vectorToBstr(const std::vector<T>& vector, pal::BSTR* out) {
  static_assert(std::is_trivially_copyable_v<T>, "elements cross as their bytes");
  if (!out) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  *out = nullptr;
  if (vector.empty()) return ZTError::eNoError;
  if (!fitsInBstr(vector.size(), sizeof(T))) return ztErrorAt(ZTCCLError::eParamSerializationFailed, ZT_HERE);
  const ZTResult r =
      RpcComTranslators::toBstrBuffer(vector.data(), static_cast<uint32_t>(vector.size() * sizeof(T)), out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

template <class T>
ZTResult RpcComContainerTranslators::bstrToVector(pal::BSTR in, std::vector<T>& vector) {
  static_assert(std::is_trivially_copyable_v<T>, "elements cross as their bytes");
  vector.clear();
  const uint32_t count = pal::sysStringByteLen(in) / sizeof(T);
  const auto* bytes = reinterpret_cast<const uint8_t*>(in);
  try {
    vector.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      T value;
      std::memcpy(&value, bytes + size_t{i} * sizeof(T), sizeof(T));
      vector.push_back(value);
    }
  } catch (const std::bad_alloc&) {
    return ztErrorAt(ZTCCLError::eParamUnserializationFailed, ZT_HERE);
  }
  return ZTError::eNoError;
}

template <class A, class B>
ZTResult RpcComContainerTranslators::bstrToPairSet(pal::BSTR in, std::set<std::pair<A, B>>& set) {
  static_assert(sizeof(A) == 4 && sizeof(B) == 4 && std::is_integral_v<A> && std::is_integral_v<B>);
  set.clear();
  const uint32_t count = pal::sysStringByteLen(in) / 8;
  const auto* bytes = reinterpret_cast<const uint8_t*>(in);
  try {
    for (uint32_t i = 0; i < count; ++i) {
      std::pair<A, B> value;
      std::memcpy(&value.first, bytes + size_t{i} * 8, 4);
      std::memcpy(&value.second, bytes + size_t{i} * 8 + 4, 4);
      set.insert(value);
    }
  } catch (const std::bad_alloc&) {
    return ztErrorAt(ZTCCLError::eParamUnserializationFailed, ZT_HERE);
  }
  return ZTError::eNoError;
}

template <class A, class B>
ZTResult RpcComContainerTranslators::pairSetToBstr(const std::set<std::pair<A, B>>& set, pal::BSTR* out) {
  static_assert(sizeof(A) == 4 && sizeof(B) == 4 && std::is_integral_v<A> && std::is_integral_v<B>);
  return setToBstr(
      set, 8,
      [](uint8_t* at, const std::pair<A, B>& value) {
        std::memcpy(at, &value.first, 4);
        std::memcpy(at + 4, &value.second, 4);
      },
      out);
}

template <class Set, class Put>
ZTResult RpcComContainerTranslators::setToBstr(const Set& set, uint32_t elementBytes, Put put, pal::BSTR* out) {
  if (!out) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  *out = nullptr;
  if (set.empty()) return ZTError::eNoError;
  if (!fitsInBstr(set.size(), elementBytes)) return ZTCCLError::eParamSerializationFailed;
  pal::BSTR s = pal::sysAllocStringByteLen(nullptr, static_cast<uint32_t>(set.size() * elementBytes));
  if (!s) return ZTCCLError::eParamSerializationFailed;
  auto* at = reinterpret_cast<uint8_t*>(s);
  for (const auto& value : set) {  // ascending: the set's own order
    put(at, value);
    at += elementBytes;
  }
  *out = s;
  return ZTError::eNoError;
}
