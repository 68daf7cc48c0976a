// What a binding file uses: the description helpers, the adapter and proxy templates, and the
// RpcFactory registration of interfaces that are found by id. See the README for how to add a
// binding.
#pragma once

#include <memory>
#include <new>

#include "ipc/core/IpcAdapter.h"
#include "ipc/core/IpcComInterface.h"
#include "ipc/core/IpcProxy.h"
#include "ipc/core/RpcFactory.h"

// The client factory's work (a binding's createInstance): a new proxy in a shared pointer, bound to
// the pointer and entered in the weak registry. 2002 when none can be made; a failed binding
// destroys it.
template <class Proxy, class Out>
ZTResult ipcCreateProxy(std::shared_ptr<Out>& out, pal::IUnknown* pointer) {
  out.reset();
  std::shared_ptr<Proxy> proxy;
  try {
    proxy = std::make_shared<Proxy>();
  } catch (const std::bad_alloc&) {
    return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  }
  const ZTResult r = proxy->init(pointer, true);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  out = std::move(proxy);
  return ZTError::eNoError;
}

// Registers the client and server factories of a described interface under Desc::kInterfaceId
// (run it from a static initialiser in the binding's header). The server factory refuses an
// object of another interface with 2026.
template <class Desc, class Proxy>
RpcFactoryRegistration ipcRegisterFactories(const char16_t* name) {
  const bool client = RpcFactory::registerClientFactory(
      Desc::kInterfaceId,
      [](std::shared_ptr<IRemotable>& out, pal::IUnknown* pointer) { return ipcCreateProxy<Proxy>(out, pointer); });
  const bool server = RpcFactory::registerServerFactory(
      Desc::kInterfaceId, [](const std::shared_ptr<IRemotable>& object, pal::IUnknown** out) -> ZTResult {
        const auto typed = std::dynamic_pointer_cast<typename Desc::Interface>(object);
        if (!typed) return ztErrorAt(ZTError::eInvalidType, ZT_HERE);
        return CIpcAdapter<Desc>::make(typed, out);
      });
  return RpcFactoryRegistration{name, Desc::kInterfaceId, client, server};
}
