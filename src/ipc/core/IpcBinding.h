// What a binding file uses: the description helpers, the adapter and proxy templates, and the
// RpcFactory registration of interfaces that are found by id. See CONTRIBUTING.md for how to add a
// binding.
#pragma once

#include <memory>
#include <new>

#include "ipc/core/IpcAdapter.h"
#include "ipc/core/IpcComInterface.h"
#include "ipc/core/IpcProxy.h"
#include "ipc/core/RpcFactory.h"
#include "pal/objcall/PalObjectOwner.h"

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

// A binding compiled once. Its header declares TVQ_IPC_BINDING_EXTERN(Desc) right after the
// description, and one source file of its module TVQ_IPC_BINDING_INSTANTIATE(Desc) after taking
// the header: the adapter's stubs and the marshalling are then compiled there alone, not in every
// file that takes the header. The header's registration (`inline const bool g... =
// ipcMarshalerFlag<Desc>()`) stays where it is, so every program that takes the header still
// registers the interface before main, and its call pulls that source file into the link.
#define TVQ_IPC_BINDING_EXTERN(Desc)      \
  extern template class CIpcAdapter<Desc>; \
  extern template bool ipcMarshalerFlag<Desc>()
#define TVQ_IPC_BINDING_INSTANTIATE(Desc) \
  template class CIpcAdapter<Desc>;        \
  template bool ipcMarshalerFlag<Desc>()
// The same for the factories of an interface that is found by id (ipcRegisterFactories).
#define TVQ_IPC_FACTORIES_EXTERN(Desc, Proxy) \
  extern template RpcFactoryRegistration ipcRegisterFactories<Desc, Proxy>(const char16_t*)
#define TVQ_IPC_FACTORIES_INSTANTIATE(Desc, Proxy) \
  template RpcFactoryRegistration ipcRegisterFactories<Desc, Proxy>(const char16_t*)

// Which binding serves an identified interface, for objects of it passed as parameters. A binding
// header declares it: template <> struct IpcBindingOf<ILogging> { using Desc = LoggingIpc;
// using Proxy = CLoggingIpcProxy; };
template <class I>
struct IpcBindingOf;

template <class I>
concept IpcIdentifiedBinding = requires {
  typename IpcBindingOf<I>::Desc;
  typename IpcBindingOf<I>::Proxy;
};

// Sending an identified object: its ids, and a pointer with one reference for the caller. A proxy
// gives a fresh adapter in the owning process (no chain of proxy and adapter forms); a local
// object gets a new adapter here.
template <class I>
ZTResult ipcSendObject(const std::shared_ptr<I>& object, pal::IUnknown** out, int32_t& processId, int32_t& objectId) {
  *out = nullptr;
  processId = 0;
  objectId = 0;
  if (!object) return ZTError::eNoError;
  processId = object->getProcessId();
  objectId = object->getObjectId();
  if (pal::IUnknown* clone = object->cloneIpcPointer()) {
    *out = clone;
    return ZTError::eNoError;
  }
  const ZTResult r = CIpcAdapter<typename IpcBindingOf<I>::Desc>::createInstance(out, object);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

// Receiving one: the object this process already has for those ids (the implementation itself
// when it came home, or the existing proxy), else a new proxy. The ids are the sender's word: a
// process id other than that of the process the pointer leads to is refused (12505), so that a
// peer cannot have one of this process's objects, or another process's, stand in for its own.
template <class I>
ZTResult ipcReceiveObject(pal::IUnknown* pointer, int32_t processId, int32_t objectId, std::shared_ptr<I>& out) {
  out.reset();
  if (!pointer) return ZTError::eNoError;
  if (pal::objectOwner(pointer) != processId) return ztErrorAt(ZTCCLError::eParamUnserializationFailed, ZT_HERE);
  out = std::dynamic_pointer_cast<I>(CRpcProxyWeakLiveManager::instance().find(rpcIdentityKey(processId, objectId)));
  if (out) return ZTError::eNoError;
  const ZTResult r = ipcCreateProxy<typename IpcBindingOf<I>::Proxy>(out, pointer);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

// Whether a call that hands no object out leaves the caller's pointer as it was (a binding says
// so with `static constexpr bool kKeepWhenNone = true;` in its IpcBindingOf); otherwise it is
// emptied.
template <class I>
constexpr bool ipcKeepsWhenNone() {
  if constexpr (requires { IpcBindingOf<I>::kKeepWhenNone; })
    return IpcBindingOf<I>::kKeepWhenNone;
  else
    return false;
}

template <class I>
struct IpcObjectHolder {
  IpcUnknownHolder pointer;
  int32_t processId = 0;
  int32_t objectId = 0;
};

template <IpcIdentifiedBinding I>
struct IpcArg<const std::shared_ptr<I>&> {
  static constexpr bool kOut = false;
  static constexpr size_t kComCount = 3;
  using ComList = std::tuple<pal::IUnknown*, int32_t, int32_t>;
  using Local = std::shared_ptr<I>;
  using Holder = IpcObjectHolder<I>;
  static ZTResult send(const std::shared_ptr<I>& v, Holder& h, IpcCallContext&) {
    return ipcSendObject(v, h.pointer.out(), h.processId, h.objectId);
  }
  static ComList pass(Holder& h) { return ComList{h.pointer.get(), h.processId, h.objectId}; }
  static ZTResult take(pal::IUnknown* p, int32_t processId, int32_t objectId, Local& l, IpcCallContext&) {
    return ipcReceiveObject(p, processId, objectId, l);
  }
};

template <IpcIdentifiedBinding I>
struct IpcArg<std::shared_ptr<I>&> {
  static constexpr bool kOut = true;
  static constexpr size_t kComCount = 3;
  using ComList = std::tuple<pal::IUnknown**, int32_t*, int32_t*>;
  using Local = std::shared_ptr<I>;
  using Holder = IpcObjectHolder<I>;
  static ComList pass(Holder& h) { return ComList{h.pointer.out(), &h.processId, &h.objectId}; }
  static ZTResult receive(Holder& h, std::shared_ptr<I>& v, IpcCallContext&) {
    if constexpr (ipcKeepsWhenNone<I>()) {
      if (!h.pointer.get()) return ZTError::eNoError;
      std::shared_ptr<I> received;
      const ZTResult r = ipcReceiveObject(h.pointer.get(), h.processId, h.objectId, received);
      if (!r.isError()) v = std::move(received);
      return r;
    }
    return ipcReceiveObject(h.pointer.get(), h.processId, h.objectId, v);
  }
  static ZTResult give(Local& l, pal::IUnknown** p, int32_t* processId, int32_t* objectId, IpcCallContext&) {
    if (!processId || !objectId) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    return ipcSendObject(l, p, *processId, *objectId);
  }
};
