// CIpcProxy<Desc>: implements a described remotable interface in a calling process over the
// component-object interface of its adapter in the owning process. A binding's proxy derives from
// it and forwards each operation by its number: `return call<0>(level, text);`.
//
// A call: no pointer gives 12500; the in-values are translated (a failure is answered before
// anything is called); the method is called with the reserved pair (0, 0); a failed HRESULT is
// mapped with the method's name (12503 for an unreachable peer), otherwise the returned code and
// message are the result; the out-values are translated back (a failure turns a success into
// 12505). An identified proxy whose peer has gone (an unreachable peer, or 12501) reports itself
// to every live manager once per such call, and keeps itself alive until its own call is over.
//
// A GIT proxy (Desc::kGlobalTable) may be called from any thread. Proxies live in shared pointers (the factories make them so); the destructor disposes of the
// remote adapter, logging a failure.
#pragma once

#include <memory>
#include <tuple>
#include <utility>

#include "ipc/core/IpcComInterface.h"
#include "ipc/core/RpcComHelper.h"
#include "ipc/core/RpcComGitPtr.h"
#include "ipc/core/RpcComPtr.h"
#include "pal/objcall/PalComApartment.h"
#include "ipc/core/RpcObjectId.h"
#include "ipc/core/RpcProxyWeakLiveManager.h"
#include "runtime/core/ZTLog.h"

template <class Desc>
constexpr bool ipcUsesGlobalTable() {
  if constexpr (requires { Desc::kGlobalTable; })
    return Desc::kGlobalTable;
  else
    return false;
}

// Where a proxy keeps its pointer: held directly, or (Desc::kGlobalTable, for proxies that several
// threads call) in the global interface table, fetched for each call. lease() is the pointer for
// one call, empty when there is none.
template <class T, bool Global>
class IpcComHolder {
 public:
  struct Lease {
    T* p;
    T* get() const { return p; }
    explicit operator bool() const { return p != nullptr; }
  };
  ZTResult adopt(T* p) {
    p_.attach(p);
    return ZTError::eNoError;
  }
  Lease lease() const { return Lease{p_.get()}; }
  explicit operator bool() const { return static_cast<bool>(p_); }
  void release() { p_.attach(nullptr); }

 private:
  C_ComPtr<T> p_;
};

template <class T>
class IpcComHolder<T, true> {
 public:
  // The table keeps its own reference; a proxy bound on a single-threaded apartment thread moves
  // its registration to the pool's apartment, waiting for that without a time limit (2021 without
  // a pool).
  ZTResult adopt(T* p) {
    C_ComPtr<T> taken;
    taken.attach(p);
    ZTResult r = git_.put(p);
    if (!r.isError() && pal::currentApartment() == pal::Apartment::SingleThreaded) r = git_.moveIntoThreadPoolApartment();
    if (!r.isError()) return r;
    git_.release();  // a proxy that could not be bound leaves its adapter alone
    return ztResultAt(r, ZT_HERE);
  }
  C_ComPtr<T> lease() const { return git_.get(); }
  explicit operator bool() const { return static_cast<bool>(git_); }
  void release() { git_.release(); }

 private:
  C_GIT_ComPtr<T> git_;
};

template <class Desc>
class CIpcProxyBase : public Desc::Interface, public std::enable_shared_from_this<CIpcProxyBase<Desc>> {
 public:
  using ComInterface = IpcComInterface<Desc>;

  CIpcProxyBase() = default;
  ~CIpcProxyBase() override {
    if (const auto com = com_.lease()) {
      int32_t code = 0;
      IpcBstr message;
      const pal::HRESULT h = (com.get()->*ipcSlotPointer<Desc, tailSlot(eIpcDispose)>())(&code, message.out());
      ztLogIfError(ZTLogLevel::eError, rpcCallResult(h, code, message.get(), u"dispose"), ZT_HERE);
    }
    com_.release();
  }
  CIpcProxyBase(const CIpcProxyBase&) = delete;
  CIpcProxyBase& operator=(const CIpcProxyBase&) = delete;

  // Binds the proxy to an adapter: 2021 while the marshalling is not registered or for a null
  // pointer. An identified proxy asks for the remote ids and, with `enter`, enters the weak
  // registry under them (it must already live in a shared pointer).
  ZTResult init(pal::IUnknown* pointer, bool enter = true) {
    if (!ipcMarshalerFlag<Desc>() || !pointer) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    void* typed = nullptr;
    const pal::HRESULT h = pointer->QueryInterface(ComInterface::kIid, &typed);
    if (pal::hrFailed(h) || !typed) return ztResultAt(ztResultFromHRESULT(u"QueryInterface", h), ZT_HERE);
    ZTResult r = com_.adopt(static_cast<ComInterface*>(typed));
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    if constexpr (Desc::kIdentified) {
      r = getIds(remoteProcessId_, remoteObjectId_);
      if (r.isError()) return ztResultAt(r, ZT_HERE);
      if (enter) {
        r = CRpcProxyWeakLiveManager::instance().add(rpcIdentityKey(remoteProcessId_, remoteObjectId_),
                                                     std::weak_ptr<IRemotable>(this->shared_from_this()));
        if (r.isError()) return ztResultAt(r, ZT_HERE);
      }
    }
    return ZTError::eNoError;
  }

  bool isProxy() override { return true; }
  ZTResult isAlive() override { return callTail<eIpcIsAlive>(); }

  ZTResult getIds(int32_t& processId, int32_t& objectId) {
    static_assert(Desc::kIdentified, "plain interfaces carry no ids");
    return callTail<eIpcGetIds>(&processId, &objectId);
  }

 protected:
  static constexpr size_t tailSlot(size_t t) { return ipcOpCount<Desc> + t; }

  // Operation N with the caller's arguments, in the operation's parameter order.
  template <size_t N, class... Args>
  ZTResult call(Args&&... args) {
    const auto keep = this->weak_from_this().lock();  // a dead report may drop the last other owner
    const auto com = com_.lease();
    if (!com) return ztErrorAt(ZTCCLError::eNullIpcAdapter, ZT_HERE);
    return callWith<N>(com.get(), std::make_index_sequence<sizeof...(Args)>{}, args...);
  }

  // A tail method; `outs` are the places of its values before the code.
  template <size_t T, class... Outs>
  ZTResult callTail(Outs... outs) {
    const auto keep = this->weak_from_this().lock();
    const auto com = com_.lease();
    if (!com) return ztErrorAt(ZTCCLError::eNullIpcAdapter, ZT_HERE);
    int32_t code = 0;
    IpcBstr message;
    const pal::HRESULT h = (com.get()->*ipcSlotPointer<Desc, tailSlot(T)>())(outs..., &code, message.out());
    return outcome(h, code, message.get(), ipcSlotName<Desc>(tailSlot(T)));
  }

  ZTResult outcome(pal::HRESULT h, int32_t code, pal::BSTR message, const char16_t* method) {
    if constexpr (Desc::kIdentified) {
      if (rpcPeerGone(h, code)) rpcReportDead(this);
    }
    return rpcCallResult(h, code, message, method);
  }

  IpcComHolder<ComInterface, ipcUsesGlobalTable<Desc>()> com_;
  int32_t ownObjectId_ = rpcNewObjectId();
  int32_t remoteProcessId_ = 0;
  int32_t remoteObjectId_ = 0;

 private:
  template <size_t N, size_t... Is, class... Args>
  ZTResult callWith(ComInterface* com, std::index_sequence<Is...>, Args&... args) {
    using Params = typename IpcOpTraits<Desc, N>::Params;
    static_assert(sizeof...(Args) == std::tuple_size_v<Params>, "one argument per parameter");
    std::tuple<typename IpcArg<std::tuple_element_t<Is, Params>>::Holder...> holders;
    IpcCallContext context;
    ZTResult r = ZTError::eNoError;
    (send<std::tuple_element_t<Is, Params>>(args, std::get<Is>(holders), context, r), ...);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    int32_t code = 0;
    IpcBstr message;
    auto comArgs = std::tuple_cat(passed<std::tuple_element_t<Is, Params>>(std::get<Is>(holders))...,
                                  std::make_tuple(int32_t{0}, int32_t{0}, &code, message.out()));
    const pal::HRESULT h =
        std::apply([com](auto... a) { return (com->*ipcSlotPointer<Desc, N>())(a...); }, comArgs);
    r = outcome(h, code, message.get(), ipcSlotName<Desc>(N));
    if (pal::hrFailed(h)) return r;
    ZTResult out = ZTError::eNoError;
    ZTResult stands = ZTError::eNoError;
    [[maybe_unused]] const bool succeeded = !r.isError();
    (receive<std::tuple_element_t<Is, Params>>(std::get<Is>(holders), args, context, out, stands, succeeded), ...);
    if (stands.isError() && !r.isError()) {
      r = stands;  // e.g. a received record that cannot be read
    } else if (out.isError()) {
      ztLogResultAt(ZTLogLevel::eError, out, ZT_HERE);
      if (!r.isError()) r = ztErrorAt(ZTCCLError::eParamUnserializationFailed, ZT_HERE);
    }
    return r;
  }

  // The parameter's component-object values, as a tuple.
  template <class P, class H>
  static auto passed(H& holder) {
    if constexpr (ipcComCount<P>() == 1)
      return std::make_tuple(IpcArg<P>::pass(holder));
    else
      return IpcArg<P>::pass(holder);
  }

  template <class P, class A, class H>
  static void send(A& arg, H& holder, IpcCallContext& context, ZTResult& r) {
    if constexpr (!IpcArg<P>::kOut) {
      if (!r.isError()) r = IpcArg<P>::send(arg, holder, context);
    }
  }
  template <class P, class H, class A>
  static void receive(H& holder, A& arg, IpcCallContext& context, ZTResult& out, ZTResult& stands, bool succeeded) {
    if constexpr (IpcArg<P>::kOut) {
      if constexpr (ipcOutOnSuccessOnly<P>()) {
        if (!succeeded) return;
      }
      ZTResult& r = ipcOutFailureStands<P>() ? stands : out;
      if (!r.isError()) r = IpcArg<P>::receive(holder, arg, context);
    }
  }
};

template <class Desc, bool Identified = Desc::kIdentified>
class CIpcProxy : public CIpcProxyBase<Desc> {};

// An identified proxy answers the remote object's ids without a call.
template <class Desc>
class CIpcProxy<Desc, true> : public CIpcProxyBase<Desc> {
 public:
  int32_t getObjectId() override { return this->remoteObjectId_; }
  int32_t getProcessId() override { return this->remoteProcessId_; }
  // A failed clone is logged and hands out nothing.
  pal::IUnknown* cloneIpcPointer() override {
    IpcUnknownHolder fresh;
    const ZTResult r = this->template callTail<eIpcClone>(fresh.out());
    if (r.isError()) {
      ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
      return nullptr;
    }
    return fresh.detach();  // the caller owns the reference
  }
};

// A listener's proxy: every holder shares the one adapter of its listener (a listener handed on
// passes that adapter, not a new one), and it makes no remote call when it goes: the adapter only
// watches its listener and answers 12501 once it is gone.
template <class Desc>
class CIpcListenerProxy : public CIpcProxy<Desc> {
 public:
  ~CIpcListenerProxy() override { this->com_.release(); }
  pal::IUnknown* cloneIpcPointer() override {
    const auto com = this->com_.lease();
    if (!com) return nullptr;
    com.get()->AddRef();
    return com.get();
  }
};
