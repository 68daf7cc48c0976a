#include "ipc/core/RpcComContainerTranslators.h"

#include "ipc/core/BstrHolder.h"

namespace {

// A new BSTR array of `count` elements, each filled by `translate(i, &bstr)`; an element the
// array refuses to store answers `refused` (lists of records answer it as a failed write).
template <class Translate>
ZTResult toSafeArray(size_t count, Translate translate, pal::SAFEARRAY** out,
                     ZTResultCode refused = ZTCCLError::eParamUnserializationFailed) {
  if (!out) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  *out = nullptr;
  if (count == 0) return ZTError::eNoError;
  if (count > 0x7FFFFFFFu) return ztErrorAt(ZTCCLError::eParamSerializationFailed, ZT_HERE);
  const pal::SAFEARRAYBOUND bound{static_cast<uint32_t>(count), 0};
  pal::SAFEARRAY* array = pal::safeArrayCreate(pal::VT_BSTR_, 1, &bound);
  if (!array) return ztErrorAt(ZTCCLError::eParamSerializationFailed, ZT_HERE);
  for (size_t i = 0; i < count; ++i) {
    BstrHolder element;
    ZTResult r = translate(i, element.out());
    if (!r.isError()) {
      const int32_t index = static_cast<int32_t>(i);
      const pal::BSTR value = element.get();
      const pal::HRESULT h = pal::safeArrayPutElement(array, &index, &value);  // copies
      if (pal::hrFailed(h)) {
        r = ztErrorAt(refused, ZT_HERE);
        r.appendResult(ztResultFromHRESULT(u"SafeArrayPutElement", h), ZT_HERE);
      }
    } else {
      r = ztResultAt(r, ZT_HERE);
    }
    if (r.isError()) {
      pal::safeArrayDestroy(array);
      return r;
    }
  }
  *out = array;
  return ZTError::eNoError;
}

// Calls `take(bstr)` for each element of a BSTR array, in index order; the copy is freed after.
template <class Take>
ZTResult fromSafeArray(pal::SAFEARRAY* array, Take take) {
  if (!array) return ZTError::eNoError;
  // Any other element type would be read into a BSTR variable as if it were one.
  if (pal::safeArrayElementType(array) != pal::VT_BSTR_ || array->cDims != 1)
    return ztErrorAt(ZTCCLError::eParamUnserializationFailed, ZT_HERE);
  const uint32_t count = array->rgsabound[0].cElements;
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t index = static_cast<int32_t>(i);
    BstrHolder element;
    const pal::HRESULT h = pal::safeArrayGetElement(array, &index, element.out());
    if (pal::hrFailed(h)) {
      ZTResult r = ztErrorAt(ZTCCLError::eParamUnserializationFailed, ZT_HERE);
      r.appendResult(ztResultFromHRESULT(u"SafeArrayGetElement", h), ZT_HERE);
      return r;
    }
    const ZTResult r = take(element.get());
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  return ZTError::eNoError;
}

}  // namespace

ZTResult RpcComContainerTranslators::stringListToSafeArray(const std::list<ZTString>& list, pal::SAFEARRAY** out) {
  auto next = list.begin();
  return toSafeArray(
      list.size(), [&next](size_t, pal::BSTR* element) { return RpcComTranslators::toBstr(*next++, element); }, out);
}

ZTResult RpcComContainerTranslators::safeArrayToStringList(pal::SAFEARRAY* array, std::list<ZTString>& list) {
  list.clear();
  return fromSafeArray(array, [&list](pal::BSTR element) -> ZTResult {
    try {
      list.emplace_back();
    } catch (const std::bad_alloc&) {
      return ztErrorAt(ZTCCLError::eParamUnserializationFailed, ZT_HERE);
    }
    return RpcComTranslators::fromBstr(element, list.back());
  });
}

ZTResult RpcComContainerTranslators::memBlockVectorToSafeArray(const std::vector<ZTMemBlockPtr>& vector,
                                                               pal::SAFEARRAY** out) {
  return toSafeArray(
      vector.size(), [&vector](size_t i, pal::BSTR* element) { return RpcComTranslators::toBstr(vector[i], element); },
      out);
}

ZTResult RpcComContainerTranslators::safeArrayToMemBlockVector(pal::SAFEARRAY* array,
                                                               std::vector<ZTMemBlockPtr>& vector) {
  vector.clear();
  return fromSafeArray(array, [&vector](pal::BSTR element) -> ZTResult {
    ZTMemBlockPtr block;
    const ZTResult r = RpcComTranslators::fromBstr(element, block);
    if (r.isError()) return r;
    try {
      vector.push_back(std::move(block));
    } catch (const std::bad_alloc&) {
      return ztErrorAt(ZTCCLError::eParamUnserializationFailed, ZT_HERE);
    }
    return ZTError::eNoError;
  });
}

ZTResult RpcComContainerTranslators::containerVectorToSafeArray(const std::vector<ZTContainer>& vector,
                                                                pal::SAFEARRAY** out) {
  return toSafeArray(
      vector.size(), [&vector](size_t i, pal::BSTR* element) { return RpcComTranslators::toBstr(vector[i], element); },
      out, ZTCCLError::eParamSerializationFailed);
}

ZTResult RpcComContainerTranslators::safeArrayToContainerVector(pal::SAFEARRAY* array,
                                                                std::vector<ZTContainer>& vector) {
  vector.clear();
  return fromSafeArray(array, [&vector](pal::BSTR element) -> ZTResult {
    try {
      vector.emplace_back();
    } catch (const std::bad_alloc&) {
      return ztErrorAt(ZTCCLError::eParamUnserializationFailed, ZT_HERE);
    }
    return RpcComTranslators::fromBstr(element, vector.back());
  });
}

ZTResult RpcComContainerTranslators::bstrToIntSet(pal::BSTR in, std::set<int32_t>& set) {
  set.clear();
  const uint32_t count = pal::sysStringByteLen(in) / 4;
  const auto* bytes = reinterpret_cast<const uint8_t*>(in);
  try {
    for (uint32_t i = 0; i < count; ++i) {
      int32_t value;
      std::memcpy(&value, bytes + size_t{i} * 4, 4);
      set.insert(value);
    }
  } catch (const std::bad_alloc&) {
    return ztErrorAt(ZTCCLError::eParamUnserializationFailed, ZT_HERE);
  }
  return ZTError::eNoError;
}

ZTResult RpcComContainerTranslators::intSetToBstr(const std::set<int32_t>& set, pal::BSTR* out) {
  return setToBstr(set, 4, [](uint8_t* at, int32_t value) { std::memcpy(at, &value, 4); }, out);
}
