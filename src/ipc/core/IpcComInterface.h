// One description of a remotable interface drives its component-object interface, the
// marshalling of that interface (through pal's object calls), its adapter and its proxy.
//
// A description is a struct:
//
//   struct LoggingIpc {
//     using Interface = ILogging;                       // the remotable interface
//     static constexpr const char16_t* kName = u"ILogging";   // names the serving threads
//     static constexpr const char* kComName = "ILoggingIpcAdapter";
//     static constexpr pal::GUID kComIid = {...};       // the component-object interface's id
//     static constexpr bool kIdentified = true;         // getIds in the tail, ids on the objects
//     static constexpr auto kOps = std::make_tuple(ipcOp<&ILogging::log>(u"log"), ...);
//   };
//
// The component-object interface has one method per operation, in kOps order, each taking the
// operation's parameters in their IpcArg forms, the reserved call-context pair, the out code and
// the out message; then the tail isAlive, clone, dispose and (identified) getIds. Its methods
// are numbered, not named: slot N is method mN.
#pragma once

#include <array>
#include <string>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "ipc/core/IpcValue.h"
#include "pal/objcall/PalObjectCallInterface.h"
#include "runtime/platform/ZTCom.h"

// What the adapter does with the listener (the operation's first parameter, an identified object)
// after the implementation answered: a register operation keeps its proxy alive in the process's
// live manager from a successful registration to the unregistration, which answers 12502 when
// nothing was kept.
enum class IpcKeep { eNone, eRetain, eRelease };

// One operation: the member of the remotable interface it serves and its method name.
template <auto Method>
struct IpcOp {
  static constexpr auto kMethod = Method;
  const char16_t* name;
  IpcKeep keep;
};

template <auto Method>
constexpr IpcOp<Method> ipcOp(const char16_t* name, IpcKeep keep = IpcKeep::eNone) {
  return IpcOp<Method>{name, keep};
}

// Out-values whose translation failure is the call's answer (not 12504), and out-values that are
// only translated when the call succeeded.
template <class P>
constexpr bool ipcOutFailureStands() {
  if constexpr (requires { IpcArg<P>::kFailureStands; })
    return IpcArg<P>::kFailureStands;
  else
    return false;
}
template <class P>
constexpr bool ipcOutOnSuccessOnly() {
  if constexpr (requires { IpcArg<P>::kOnSuccessOnly; })
    return IpcArg<P>::kOnSuccessOnly;
  else
    return false;
}

template <class M>
struct IpcMethodTraits;

// How many component-object parameters a parameter takes (an identified object: pointer and ids).
template <class P>
constexpr size_t ipcComCount() {
  if constexpr (requires { IpcArg<P>::kComCount; })
    return IpcArg<P>::kComCount;
  else
    return 1;
}

template <class P>
struct IpcComList {
  using type = std::tuple<typename IpcArg<P>::Com>;
};
template <class P>
  requires requires { typename IpcArg<P>::ComList; }
struct IpcComList<P> {
  using type = typename IpcArg<P>::ComList;
};

template <class List>
struct IpcOpSig;
template <class... C>
struct IpcOpSig<std::tuple<C...>> {
  using type = pal::HRESULT(C..., int32_t, int32_t, int32_t*, pal::BSTR*);
};

// Where parameter I's component-object values begin.
template <class Params, size_t I>
constexpr size_t ipcComOffset() {
  size_t offset = 0;
  [&offset]<size_t... Js>(std::index_sequence<Js...>) {
    ((offset += ipcComCount<std::tuple_element_t<Js, Params>>()), ...);
  }(std::make_index_sequence<I>{});
  return offset;
}

template <class I, class... P>
struct IpcMethodTraits<ZTResult (I::*)(P...)> {
  using Params = std::tuple<P...>;
  static constexpr size_t kCount = sizeof...(P);
  using ComSig = typename IpcOpSig<decltype(std::tuple_cat(std::declval<typename IpcComList<P>::type>()...))>::type;
};

// The tail, after the operations.
enum IpcTail : size_t { eIpcIsAlive = 0, eIpcClone = 1, eIpcDispose = 2, eIpcGetIds = 3 };

template <class Desc>
using IpcOps = std::remove_cv_t<decltype(Desc::kOps)>;
template <class Desc>
inline constexpr size_t ipcOpCount = std::tuple_size_v<IpcOps<Desc>>;
template <class Desc>
inline constexpr size_t ipcSlotCount = ipcOpCount<Desc> + (Desc::kIdentified ? 4 : 3);

template <class Desc, size_t N>
using IpcOpAt = std::tuple_element_t<N, IpcOps<Desc>>;
template <class Desc, size_t N>
using IpcOpTraits = IpcMethodTraits<std::remove_cv_t<decltype(IpcOpAt<Desc, N>::kMethod)>>;

template <size_t T>
struct IpcTailSig;
template <> struct IpcTailSig<eIpcIsAlive> { using type = pal::HRESULT(int32_t*, pal::BSTR*); };
template <> struct IpcTailSig<eIpcClone> { using type = pal::HRESULT(pal::IUnknown**, int32_t*, pal::BSTR*); };
template <> struct IpcTailSig<eIpcDispose> { using type = pal::HRESULT(int32_t*, pal::BSTR*); };
template <> struct IpcTailSig<eIpcGetIds> { using type = pal::HRESULT(int32_t*, int32_t*, int32_t*, pal::BSTR*); };

template <class Desc, size_t N, bool IsOp = (N < ipcOpCount<Desc>)>
struct IpcSlotSig {
  using type = typename IpcOpTraits<Desc, N>::ComSig;
};
template <class Desc, size_t N>
struct IpcSlotSig<Desc, N, false> {
  using type = typename IpcTailSig<N - ipcOpCount<Desc>>::type;
};

// The method name of slot N.
template <class Desc>
const char16_t* ipcSlotName(size_t n) {
  static const auto names = std::apply(
      [](auto... op) { return std::array<const char16_t*, sizeof...(op) + 4>{op.name..., u"isAlive", u"clone", u"dispose", u"getIds"}; },
      Desc::kOps);
  return n < names.size() ? names[n] : u"<Unknown>";
}

template <size_t N, class Sig, class Base>
class IpcComSlot;
template <size_t N, class Sig, class Base>
class IpcComProxySlot;
template <size_t N, class Sig, class Base, class Derived>
class IpcAdapterSlot;

// Slot N: the pure method of the interface, its forwarding in pal's proxy, and its stub in the
// adapter (which calls Derived::serve<N>).
#define TVQ_IPC_SLOT(N)                                                                                        \
  template <class Base, class... A>                                                                           \
  class IpcComSlot<N, pal::HRESULT(A...), Base> : public Base {                                               \
   public:                                                                                                    \
    virtual pal::HRESULT m##N(A... a) = 0;                                                                    \
    static constexpr auto slot() { return &IpcComSlot::m##N; }                                                \
  };                                                                                                          \
  template <class Base, class... A>                                                                           \
  class IpcComProxySlot<N, pal::HRESULT(A...), Base> : public Base {                                          \
   public:                                                                                                    \
    using Base::Base;                                                                                         \
    pal::HRESULT m##N(A... a) override { return this->template call<N>(a...); }                               \
  };                                                                                                          \
  template <class Base, class Derived, class... A>                                                            \
  class IpcAdapterSlot<N, pal::HRESULT(A...), Base, Derived> : public Base {                                  \
   public:                                                                                                    \
    pal::HRESULT m##N(A... a) override { return static_cast<Derived*>(this)->template serve<N>(a...); }       \
  };

TVQ_IPC_SLOT(0)
TVQ_IPC_SLOT(1)
TVQ_IPC_SLOT(2)
TVQ_IPC_SLOT(3)
TVQ_IPC_SLOT(4)
TVQ_IPC_SLOT(5)
TVQ_IPC_SLOT(6)
TVQ_IPC_SLOT(7)
TVQ_IPC_SLOT(8)
TVQ_IPC_SLOT(9)
TVQ_IPC_SLOT(10)
TVQ_IPC_SLOT(11)
TVQ_IPC_SLOT(12)
TVQ_IPC_SLOT(13)
TVQ_IPC_SLOT(14)
TVQ_IPC_SLOT(15)
TVQ_IPC_SLOT(16)
TVQ_IPC_SLOT(17)
TVQ_IPC_SLOT(18)
TVQ_IPC_SLOT(19)
TVQ_IPC_SLOT(20)
TVQ_IPC_SLOT(21)
TVQ_IPC_SLOT(22)
TVQ_IPC_SLOT(23)
TVQ_IPC_SLOT(24)
TVQ_IPC_SLOT(25)
TVQ_IPC_SLOT(26)
TVQ_IPC_SLOT(27)
TVQ_IPC_SLOT(28)
TVQ_IPC_SLOT(29)
TVQ_IPC_SLOT(30)
TVQ_IPC_SLOT(31)
TVQ_IPC_SLOT(32)
TVQ_IPC_SLOT(33)
TVQ_IPC_SLOT(34)
TVQ_IPC_SLOT(35)
TVQ_IPC_SLOT(36)
TVQ_IPC_SLOT(37)
TVQ_IPC_SLOT(38)
TVQ_IPC_SLOT(39)
TVQ_IPC_SLOT(40)
TVQ_IPC_SLOT(41)
TVQ_IPC_SLOT(42)
TVQ_IPC_SLOT(43)
TVQ_IPC_SLOT(44)
TVQ_IPC_SLOT(45)
TVQ_IPC_SLOT(46)
TVQ_IPC_SLOT(47)
TVQ_IPC_SLOT(48)
TVQ_IPC_SLOT(49)
TVQ_IPC_SLOT(50)
TVQ_IPC_SLOT(51)
TVQ_IPC_SLOT(52)
TVQ_IPC_SLOT(53)
TVQ_IPC_SLOT(54)
TVQ_IPC_SLOT(55)
TVQ_IPC_SLOT(56)
TVQ_IPC_SLOT(57)
TVQ_IPC_SLOT(58)
TVQ_IPC_SLOT(59)
TVQ_IPC_SLOT(60)
TVQ_IPC_SLOT(61)
TVQ_IPC_SLOT(62)
TVQ_IPC_SLOT(63)
#undef TVQ_IPC_SLOT

template <class Desc, size_t N>
struct IpcComChain {
  using type = IpcComSlot<N - 1, typename IpcSlotSig<Desc, N - 1>::type, typename IpcComChain<Desc, N - 1>::type>;
};
template <class Desc>
struct IpcComChain<Desc, 0> {
  using type = pal::IUnknown;
};

// The component-object interface I<X>IpcAdapter of a description.
template <class Desc>
class IpcComInterface : public IpcComChain<Desc, ipcSlotCount<Desc>>::type {
 public:
  static_assert(ipcSlotCount<Desc> <= 64, "more slots than TVQ_IPC_SLOT defines");
  static constexpr pal::GUID kIid = Desc::kComIid;

 protected:
  ~IpcComInterface() = default;
};

template <class To, class C, class... A>
constexpr auto ipcUpcast(pal::HRESULT (C::*method)(A...)) -> pal::HRESULT (To::*)(A...) {
  return method;
}

// Method N as a member of the interface.
template <class Desc, size_t N>
constexpr auto ipcSlotPointer() {
  return ipcUpcast<IpcComInterface<Desc>>(IpcComChain<Desc, N + 1>::type::slot());
}

template <class Desc, size_t... Is>
auto ipcComMethods(std::index_sequence<Is...>) {
  return std::make_tuple(ipcSlotPointer<Desc, Is>()...);
}

// What pal's object calls read of an interface (the form PAL_INTERFACE writes), for every
// described interface at once.
template <class Desc>
auto palInterfaceTable(IpcComInterface<Desc>*) {
  auto methods = ipcComMethods<Desc>(std::make_index_sequence<ipcSlotCount<Desc>>{});
  return pal::InterfaceTable<IpcComInterface<Desc>, decltype(methods)>{Desc::kComIid, Desc::kComName, methods};
}

template <class Desc, size_t N>
struct IpcComProxyChain {
  using type =
      IpcComProxySlot<N - 1, typename IpcSlotSig<Desc, N - 1>::type, typename IpcComProxyChain<Desc, N - 1>::type>;
};
template <class Desc>
struct IpcComProxyChain<Desc, 0> {
  using type = pal::InterfaceProxy<IpcComInterface<Desc>>;
};

// pal's proxy of the interface: every method forwards by its number.
template <class Desc>
class IpcComProxy final : public IpcComProxyChain<Desc, ipcSlotCount<Desc>>::type {
  using Base = typename IpcComProxyChain<Desc, ipcSlotCount<Desc>>::type;

 public:
  using Base::Base;
};

// The interface's marshaller flag: true once its marshalling is registered with the object calls.
// Binding headers call it from a static initialiser, so the registration exists before main.
// The interface is also announced to the runtime's marshaller manager under its name.
template <class Desc>
bool ipcMarshalerFlag() {
  static const bool registered = [] {
    static const std::u16string name(Desc::kComName, Desc::kComName + std::char_traits<char>::length(Desc::kComName));
    const bool announced = CRpcComInterfaceMarshalersManager::instance().addInterface(Desc::kComIid, name.c_str());
    return pal::registerInterface<IpcComInterface<Desc>, IpcComProxy<Desc>>() && announced;
  }();
  return registered;
}
