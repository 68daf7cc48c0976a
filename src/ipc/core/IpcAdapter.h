// CIpcAdapter<Desc>: serves a local implementation of a described remotable interface to other
// processes. Each method of the component-object interface runs the same stub: it names the
// serving thread "RPCThread:<interface>.<method>_<COM thread number>", translates the arguments,
// calls the implementation inside the crash guard and answers S_OK with the result's code and
// message (also when the result is an error).
//
// A strong adapter (the default) keeps its implementation until dispose or its last release; a
// listener adapter (Desc::kListener) only watches it. An operation that reaches an adapter without
// a live implementation (disposed, or its listener gone) answers 12501 and calls nothing.
// Adapters take no lock: stubs on one adapter may run at once on several threads.
//
// A description may name an embedded base adapter (Desc::Embedded, the description of a base
// interface): the adapter then carries one as a member, bound to the same implementation, and
// answers that interface (and whatever the member embeds) for the same object. Every level counts
// on the outermost adapter and goes with it; dispose empties every level.
#pragma once

#include <memory>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include "ipc/core/IUnknownImpl.h"
#include "ipc/core/IpcComInterface.h"
#include "ipc/core/RpcComHelper.h"
#include "ipc/core/RpcObjectId.h"
#include "ipc/core/RpcProxyLiveManager.h"
#include "ipc/core/RpcProxyWeakLiveManager.h"
#include "ipc/core/RpcThreadName.h"
#include "runtime/core/ZTLog.h"

template <class Desc>
constexpr bool ipcIsListener() {
  if constexpr (requires { Desc::kListener; })
    return Desc::kListener;
  else
    return false;
}

template <class Desc>
class CIpcAdapter;

// The embedded base adapter of a description, or nothing.
struct IpcNoEmbedded {};
template <class Desc>
struct IpcEmbeddedOf {
  using type = IpcNoEmbedded;
};
template <class Desc>
  requires requires { typename Desc::Embedded; }
struct IpcEmbeddedOf<Desc> {
  using type = CIpcAdapter<typename Desc::Embedded>;
};

template <class Desc, size_t N, class Derived>
struct IpcAdapterChain {
  using type = IpcAdapterSlot<N - 1, typename IpcSlotSig<Desc, N - 1>::type,
                              typename IpcAdapterChain<Desc, N - 1, Derived>::type, Derived>;
};
template <class Desc, class Derived>
struct IpcAdapterChain<Desc, 0, Derived> {
  using type = IUnknownImpl<IpcComInterface<Desc>>;
};

template <class Desc>
class CIpcAdapter : public IpcAdapterChain<Desc, ipcSlotCount<Desc>, CIpcAdapter<Desc>>::type {
 public:
  using Interface = typename Desc::Interface;
  using ComInterface = IpcComInterface<Desc>;
  static constexpr bool kListener = ipcIsListener<Desc>();
  using Held = std::conditional_t<kListener, std::weak_ptr<Interface>, std::shared_ptr<Interface>>;
  using Embedded = typename IpcEmbeddedOf<Desc>::type;
  static constexpr bool kEmbeds = !std::is_same_v<Embedded, IpcNoEmbedded>;

  CIpcAdapter() = default;

  // 2021 while the interface's marshalling is not registered, for no implementation, or when
  // bound already (a listener adapter: while its listener lives). An identified implementation
  // enters the weak registry, so that a reference coming home finds it; an embedded level (one
  // with an outer adapter) leaves that to the outermost. The embedded base adapter is bound to the
  // same implementation with the outermost adapter as its outer object.
  ZTResult init(const std::shared_ptr<Interface>& impl, pal::IUnknown* outer = nullptr) {
    if (!ipcMarshalerFlag<Desc>() || !impl || implementation()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    impl_ = impl;
    this->setOuter(outer);
    if constexpr (Desc::kIdentified) {
      if (!outer) {
        const ZTResult r = CRpcProxyWeakLiveManager::instance().add(
            rpcIdentityKey(impl->getProcessId(), impl->getObjectId()), std::weak_ptr<IRemotable>(impl));
        ztLogIfError(ZTLogLevel::eError, r, ZT_HERE);
      }
    }
    if constexpr (kEmbeds) {
      this->setInnerPart(&embedded_);
      const ZTResult r = embedded_.init(impl, outer ? outer : unknown());
      if (r.isError()) return ztResultAt(r, ZT_HERE);
    }
    return ZTError::eNoError;
  }

  // Drops the implementation of this level and of every embedded one.
  ZTResult dispose() {
    impl_.reset();
    if constexpr (kEmbeds) return embedded_.dispose();
    return ZTError::eNoError;
  }

  // A new adapter with one reference (the caller's) in `out`; 2002 when none can be made.
  static ZTResult createInstance(pal::IUnknown** out, const std::shared_ptr<Interface>& impl);
  // The server factory's form: the adapter is handed out with no reference; its receiver takes
  // the first.
  static ZTResult make(const std::shared_ptr<Interface>& impl, pal::IUnknown** out);

  pal::IUnknown* unknown() { return static_cast<pal::IUnknown*>(static_cast<ComInterface*>(this)); }
  std::shared_ptr<Interface> implementation() const {
    if constexpr (kListener)
      return impl_.lock();
    else
      return impl_;
  }

  // The stub of slot N (called by the slot's method).
  template <size_t N, class... A>
  pal::HRESULT serve(A... a) {
    auto args = std::tuple<A...>(a...);
    int32_t* code = std::get<sizeof...(A) - 2>(args);
    pal::BSTR* message = std::get<sizeof...(A) - 1>(args);
    const ZTString name = rpcStubName(Desc::kName, ipcSlotName<Desc>(N));
    RpcThreadName scope(name.c_str());
    ZTResult r;
    rpcRunStub([&] { r = inner<N>(args); });
    return rpcStubAnswer(r, code, message);
  }

 private:
  template <size_t N, class Tuple>
  ZTResult inner(Tuple& args) {
    if constexpr (N < ipcOpCount<Desc>) {
      const std::shared_ptr<Interface> impl = implementation();
      if (!impl) return ztErrorAt(ZTCCLError::eDeadObject, ZT_HERE);
      return invoke<N>(*impl, args, std::make_index_sequence<IpcOpTraits<Desc, N>::kCount>{});
    } else {
      return tail<N - ipcOpCount<Desc>>(args);
    }
  }

  template <size_t N, class Tuple, size_t... Is>
  ZTResult invoke(Interface& impl, Tuple& com, std::index_sequence<Is...>) {
    using Params = typename IpcOpTraits<Desc, N>::Params;
    std::tuple<typename IpcArg<std::tuple_element_t<Is, Params>>::Local...> locals;
    IpcCallContext context;
    ZTResult r = ZTError::eNoError;
    (take<std::tuple_element_t<Is, Params>, ipcComOffset<Params, Is>()>(com, std::get<Is>(locals), context, r), ...);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    r = (impl.*IpcOpAt<Desc, N>::kMethod)(std::get<Is>(locals)...);
    constexpr IpcKeep keep = std::get<N>(Desc::kOps).keep;
    if constexpr (keep != IpcKeep::eNone) r = keepListener(keep, std::get<0>(locals), r);
    ZTResult out = ZTError::eNoError;
    ZTResult stands = ZTError::eNoError;
    [[maybe_unused]] const bool succeeded = !r.isError();
    (give<std::tuple_element_t<Is, Params>, ipcComOffset<Params, Is>()>(std::get<Is>(locals), com, context, out,
                                                                         stands, succeeded),
     ...);
    if (stands.isError() && !r.isError()) {
      r = stands;  // e.g. a success that brought no value to hand out
    } else if (out.isError()) {
      // The implementation's answer stands; an out-value that cannot cross makes a success 12504.
      ztLogResultAt(ZTLogLevel::eError, out, ZT_HERE);
      if (!r.isError()) r = ztErrorAt(ZTCCLError::eParamSerializationFailed, ZT_HERE);
    }
    return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  }

  template <class L>
  static ZTResult keepListener(IpcKeep keep, const L& listener, const ZTResult& answered) {
    if (!listener) return answered;
    const uint64_t key = rpcIdentityKey(listener->getProcessId(), listener->getObjectId());
    if (keep == IpcKeep::eRetain) {
      if (!answered.isError()) CRpcProxyLiveManager::instance().add(key, listener);
      return answered;
    }
    // A listener that was never kept (or was let go already) answers 12502 whatever the
    // implementation said, so a second unregistration is told apart from other failures.
    const ZTResult removed = CRpcProxyLiveManager::instance().remove(key);
    return removed.isError() ? ztResultAt(removed, ZT_HERE) : answered;
  }

  template <class P, size_t Off, class Tuple, class L>
  static void take(Tuple& com, L& local, IpcCallContext& context, ZTResult& r) {
    if constexpr (!IpcArg<P>::kOut) {
      if (r.isError()) return;
      r = [&]<size_t... Js>(std::index_sequence<Js...>) {
        return IpcArg<P>::take(std::get<Off + Js>(com)..., local, context);
      }(std::make_index_sequence<ipcComCount<P>()>{});
    }
  }
  template <class P, size_t Off, class L, class Tuple>
  static void give(L& local, Tuple& com, IpcCallContext& context, ZTResult& out, ZTResult& stands, bool succeeded) {
    if constexpr (IpcArg<P>::kOut) {
      if constexpr (ipcOutOnSuccessOnly<P>()) {
        if (!succeeded) return;
      }
      ZTResult& r = ipcOutFailureStands<P>() ? stands : out;
      if (r.isError()) return;
      if (!std::get<Off>(com)) {
        r = ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
      } else {
        r = [&]<size_t... Js>(std::index_sequence<Js...>) {
          return IpcArg<P>::give(local, std::get<Off + Js>(com)..., context);
        }(std::make_index_sequence<ipcComCount<P>()>{});
      }
    }
  }

  template <size_t T, class Tuple>
  ZTResult tail(Tuple& args) {
    const std::shared_ptr<Interface> impl = implementation();
    if constexpr (T == eIpcIsAlive) {
      if constexpr (kListener) return impl ? ZTResult(ZTStatus::eYes) : ztErrorAt(ZTCCLError::eDeadObject, ZT_HERE);
      return ZTStatus::eYes;
    } else if constexpr (T == eIpcClone) {
      pal::IUnknown** out = std::get<0>(args);
      if (!out) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
      *out = nullptr;
      auto* fresh = new (std::nothrow) CIpcAdapter();
      if (!fresh) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
      fresh->AddRef();
      const ZTResult r = impl ? fresh->init(impl) : ztErrorAt(ZTCCLError::eDeadObject, ZT_HERE);
      if (r.isError()) {
        fresh->Release();  // an adapter that could not be bound is not handed out
        return ztResultAt(r, ZT_HERE);
      }
      *out = fresh->unknown();
      return ZTError::eNoError;
    } else if constexpr (T == eIpcDispose) {
      const ZTResult r = dispose();
      return r.isError() ? ztResultAt(r, ZT_HERE) : r;
    } else {
      int32_t* processId = std::get<0>(args);
      int32_t* objectId = std::get<1>(args);
      if (!impl) return ztErrorAt(ZTCCLError::eDeadObject, ZT_HERE);
      if (processId) *processId = impl->getProcessId();
      if (objectId) *objectId = impl->getObjectId();
      return ZTError::eNoError;
    }
  }

  Held impl_;
  [[no_unique_address]] Embedded embedded_;
};

// Out of the class, so that a binding compiled once (TVQ_IPC_BINDING_EXTERN) is not instantiated
// by every file that hands its objects out: only these two make adapters.
template <class Desc>
ZTResult CIpcAdapter<Desc>::createInstance(pal::IUnknown** out, const std::shared_ptr<Interface>& impl) {
  const ZTResult r = make(impl, out);
  if (!r.isError()) (*out)->AddRef();
  return r;
}

template <class Desc>
ZTResult CIpcAdapter<Desc>::make(const std::shared_ptr<Interface>& impl, pal::IUnknown** out) {
  if (!out) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  *out = nullptr;
  auto* adapter = new (std::nothrow) CIpcAdapter();
  if (!adapter) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  const ZTResult r = adapter->init(impl);
  if (r.isError()) {
    delete adapter;
    return ztResultAt(r, ZT_HERE);
  }
  *out = adapter->unknown();
  return ZTError::eNoError;
}
