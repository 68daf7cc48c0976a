// A set of 32-bit ids as it crosses between processes: a byte-length BSTR of 4 bytes per member
// in the machine's order, ascending, null when empty. A received length that is no multiple of 4
// is refused (12505).
#pragma once

#include <cstdint>
#include <set>

#include "ipc/core/IpcValue.h"
#include "ipc/core/RpcComContainerTranslators.h"

// Reads a received set, refusing a ragged length.
inline ZTResult ipcReadIntSet(pal::BSTR c, std::set<int32_t>& set) {
  set.clear();
  if (pal::sysStringByteLen(c) % 4 != 0) return ztErrorAt(ZTCCLError::eParamUnserializationFailed, ZT_HERE);
  const ZTResult r = RpcComContainerTranslators::bstrToIntSet(c, set);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

template <>
struct IpcArg<const std::set<int32_t>&> {
  static constexpr bool kOut = false;
  using Com = pal::BSTR;
  using Local = std::set<int32_t>;
  using Holder = IpcBstr;
  static ZTResult send(const std::set<int32_t>& v, Holder& h, IpcCallContext&) {
    const ZTResult r = RpcComContainerTranslators::intSetToBstr(v, h.out());
    return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  }
  static Com pass(Holder& h) { return h.get(); }
  static ZTResult take(Com c, Local& l, IpcCallContext&) { return ipcReadIntSet(c, l); }
};

template <>
struct IpcArg<std::set<int32_t>&> {
  static constexpr bool kOut = true;
  static constexpr bool kOnSuccessOnly = true;  // a failed query's output is not read
  using Com = pal::BSTR*;
  using Local = std::set<int32_t>;
  using Holder = IpcBstr;
  static Com pass(Holder& h) { return h.out(); }
  static ZTResult receive(Holder& h, std::set<int32_t>& v, IpcCallContext&) { return ipcReadIntSet(h.get(), v); }
  static ZTResult give(Local& l, Com c, IpcCallContext&) {
    const ZTResult r = RpcComContainerTranslators::intSetToBstr(l, c);
    return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  }
};
