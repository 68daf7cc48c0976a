// Shared pieces of the multicast binding tests: texts of results, raw calls of component-object
// methods, and an adapter held for a test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "ipc/core/tests/IpcTestSupport.h"
#include "ipc/session/mcast/MSessionProviderIpc.h"

namespace mcasttest {

using ipctest::narrow;

// Whether `object` answers `iid` (the answer, with its reference, in `out` when asked for).
inline bool answers(pal::IUnknown* object, const pal::GUID& iid, pal::IUnknown** out = nullptr) {
  void* p = nullptr;
  const pal::HRESULT h = object->QueryInterface(iid, &p);
  if (pal::hrFailed(h)) return false;
  if (out)
    *out = static_cast<pal::IUnknown*>(p);
  else
    static_cast<pal::IUnknown*>(p)->Release();
  return true;
}

// The component-object interface of description Desc on `object`, with its own reference.
template <class Desc>
IpcComInterface<Desc>* queryCom(pal::IUnknown* object) {
  void* typed = nullptr;
  if (pal::hrFailed(object->QueryInterface(IpcComInterface<Desc>::kIid, &typed))) return nullptr;
  return static_cast<IpcComInterface<Desc>*>(typed);
}

// Method N of Desc's interface on `object`, with the given values before the common tail; the
// answered code.
template <class Desc, size_t N, class... A>
int32_t rawCall(pal::IUnknown* object, A... a) {
  IpcComInterface<Desc>* com = queryCom<Desc>(object);
  if (!com) return -1;
  int32_t code = 0;
  BstrHolder message;
  pal::HRESULT h;
  if constexpr (N < ipcOpCount<Desc>)
    h = (com->*ipcSlotPointer<Desc, N>())(a..., 0, 0, &code, message.out());
  else
    h = (com->*ipcSlotPointer<Desc, N>())(a..., &code, message.out());
  com->Release();
  return pal::hrFailed(h) ? -2 : code;
}

// The tail method T (eIpcIsAlive ...) of Desc.
template <class Desc, size_t T, class... A>
int32_t rawTail(pal::IUnknown* object, A... a) {
  return rawCall<Desc, ipcOpCount<Desc> + T>(object, a...);
}

// An adapter of Desc around `impl`, released at the end of the scope.
template <class Desc>
class HeldAdapter {
 public:
  explicit HeldAdapter(const std::shared_ptr<typename Desc::Interface>& impl) {
    result = CIpcAdapter<Desc>::createInstance(&p, impl);
  }
  ~HeldAdapter() { release(); }
  HeldAdapter(const HeldAdapter&) = delete;
  HeldAdapter& operator=(const HeldAdapter&) = delete;
  void release() {
    if (p) p->Release();
    p = nullptr;
  }
  pal::IUnknown* p = nullptr;
  ZTResult result;
};

// A proxy of class Proxy over `adapter`, as the receiving side makes it.
template <class Proxy, class I>
std::shared_ptr<I> proxyOver(pal::IUnknown* adapter) {
  std::shared_ptr<I> out;
  const ZTResult r = ipcCreateProxy<Proxy>(out, adapter);
  EXPECT_FALSE(r.isError()) << narrow(r);
  return out;
}

}  // namespace mcasttest
