// The value kinds of the numbered command and query interfaces (session control, launcher UI,
// customer UI), as they cross between processes. Numbers, texts and containers cross as the core
// translators make them (IpcValue.h); what this adds:
//   - the command id, `const int32_t&`: a byte-length BSTR of its 4 bytes in machine order. A
//     received id of any other length is refused (12505) before anything is copied or called.
//   - a set of ids, `std::set<int32_t>`: a byte-length BSTR of 4 bytes per member, ascending,
//     null when empty. A received length that is no multiple of 4 is refused (12505).
//   - records derived from ZTContainer: their bare ZTXML text, like a container.
// Every BSTR the proxy side makes or receives is wiped when freed (IpcBstr), and pal wipes the
// ones it frees on the serving side: containers carry passwords and access codes.
#pragma once

#include <concepts>
#include <cstdint>
#include <set>
#include <type_traits>

#include "ipc/core/IpcIntSet.h"
#include "ipc/core/IpcValue.h"
#include "ipc/core/RpcComContainerTranslators.h"

template <>
struct IpcArg<const int32_t&> {
  static constexpr bool kOut = false;
  using Com = pal::BSTR;
  using Local = int32_t;
  using Holder = IpcBstr;
  static ZTResult send(const int32_t& id, Holder& h, IpcCallContext&) {
    const ZTResult r = RpcComTranslators::toBstrBuffer(&id, sizeof id, h.out());
    return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  }
  static Com pass(Holder& h) { return h.get(); }
  static ZTResult take(Com c, Local& l, IpcCallContext&) {
    if (pal::sysStringByteLen(c) != sizeof l) return ztErrorAt(ZTCCLError::eParamUnserializationFailed, ZT_HERE);
    const ZTResult r = RpcComTranslators::fromBstrBuffer(c, &l, sizeof l);
    return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  }
};

// Payload records: containers of their own type, read into a fresh record by the receiver.
template <class T>
concept IpcContainerRecord = std::derived_from<T, ZTContainer> && !std::same_as<T, ZTContainer>;

template <IpcContainerRecord T>
struct IpcArg<const T&> : IpcBstrIn<T> {};
