// How each parameter of a remotable operation crosses: IpcArg<P> for the parameter type P exactly
// as the operation declares it (`const ZTString&` is an in-text, `ZTString&` an out-text). Each
// gives its component-object type (Com), the value the adapter hands the implementation (Local),
// what the proxy keeps the translated value in until the call is over (Holder), and the four
// translations: send and take for in-values, give and receive for out-values.
// An out-value may declare kOnSuccessOnly (translated only when the call succeeded) and
// kFailureStands (a failed translation is the call's answer, not 12504 or 12505).
//
// Interface pointers of plain interfaces are made and unmade by RpcFactory under the interface id
// that an earlier id parameter of the same call carried (IpcCallContext). Every BSTR the proxy
// side makes or receives is wiped before it is freed, and every text the serving side takes is a
// secure string: no parameter says whether it holds a secret.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>

#include "ipc/core/BstrHolder.h"
#include "ipc/core/IRemotable.h"
#include "ipc/core/RpcComPtr.h"
#include "ipc/core/RpcComTranslators.h"
#include "ipc/core/RpcFactory.h"
#include "pal/base/PalTypes.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

// What earlier parameters of one call tell later ones.
struct IpcCallContext {
  const pal::GUID* interfaceId = nullptr;
};

// One reference to a component object, given back through safeRelease.
class IpcUnknownHolder {
 public:
  IpcUnknownHolder() = default;
  ~IpcUnknownHolder() { release(); }
  IpcUnknownHolder(const IpcUnknownHolder&) = delete;
  IpcUnknownHolder& operator=(const IpcUnknownHolder&) = delete;
  void release() {
    pal::IUnknown* p = p_;
    p_ = nullptr;
    safeRelease(p);
  }
  pal::IUnknown** out() {
    release();
    return &p_;
  }
  pal::IUnknown* get() const { return p_; }
  // Hands the reference to the caller.
  pal::IUnknown* detach() {
    pal::IUnknown* p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  pal::IUnknown* p_ = nullptr;
};

// A BSTR the proxy side keeps; wiped when freed.
class IpcBstr : public BstrHolder {
 public:
  IpcBstr() { setWipe(true); }
};

// A SAFEARRAY the proxy made, destroyed after the call.
class IpcSafeArrayHolder {
 public:
  IpcSafeArrayHolder() = default;
  ~IpcSafeArrayHolder() {
    if (array_) pal::safeArrayDestroy(array_);
  }
  IpcSafeArrayHolder(const IpcSafeArrayHolder&) = delete;
  IpcSafeArrayHolder& operator=(const IpcSafeArrayHolder&) = delete;
  pal::SAFEARRAY** out() { return &array_; }
  pal::SAFEARRAY* get() const { return array_; }

 private:
  pal::SAFEARRAY* array_ = nullptr;
};

template <class P>
struct IpcArg;

// Numbers cross as themselves (C is the component-object form).
template <class T, class C>
struct IpcNumberIn {
  static constexpr bool kOut = false;
  using Com = C;
  using Local = T;
  using Holder = C;
  static ZTResult send(T v, Holder& h, IpcCallContext&) {
    h = static_cast<C>(v);
    return ZTError::eNoError;
  }
  static Com pass(Holder& h) { return h; }
  static ZTResult take(Com c, Local& l, IpcCallContext&) {
    if constexpr (std::is_same_v<T, bool>)
      l = c != 0;  // any non-zero value is true
    else
      l = static_cast<T>(c);
    return ZTError::eNoError;
  }
};

template <class T, class C>
struct IpcNumberOut {
  static constexpr bool kOut = true;
  using Com = C*;
  using Local = T;
  using Holder = C;
  static Com pass(Holder& h) { return &h; }
  static ZTResult receive(Holder& h, T& v, IpcCallContext&) {
    if constexpr (std::is_same_v<T, bool>)
      v = h != 0;
    else
      v = static_cast<T>(h);
    return ZTError::eNoError;
  }
  static ZTResult give(Local& l, Com c, IpcCallContext&) {
    *c = static_cast<C>(l);
    return ZTError::eNoError;
  }
};

template <> struct IpcArg<int32_t> : IpcNumberIn<int32_t, int32_t> {};
template <> struct IpcArg<uint32_t> : IpcNumberIn<uint32_t, int32_t> {};
template <> struct IpcArg<int64_t> : IpcNumberIn<int64_t, int64_t> {};
template <> struct IpcArg<uint64_t> : IpcNumberIn<uint64_t, int64_t> {};
template <> struct IpcArg<float> : IpcNumberIn<float, float> {};
template <> struct IpcArg<uint8_t> : IpcNumberIn<uint8_t, uint8_t> {};
template <> struct IpcArg<bool> : IpcNumberIn<bool, uint8_t> {};
template <> struct IpcArg<int32_t&> : IpcNumberOut<int32_t, int32_t> {};
template <> struct IpcArg<uint32_t&> : IpcNumberOut<uint32_t, int32_t> {};
template <> struct IpcArg<int64_t&> : IpcNumberOut<int64_t, int64_t> {};
template <> struct IpcArg<uint64_t&> : IpcNumberOut<uint64_t, int64_t> {};
template <> struct IpcArg<float&> : IpcNumberOut<float, float> {};
template <> struct IpcArg<uint8_t&> : IpcNumberOut<uint8_t, uint8_t> {};
template <> struct IpcArg<bool&> : IpcNumberOut<bool, uint8_t> {};

// Values that RpcComTranslators turns into one BSTR and back.
template <class T>
struct IpcBstrIn {
  static constexpr bool kOut = false;
  using Com = pal::BSTR;
  using Local = T;
  using Holder = IpcBstr;
  static ZTResult send(const T& v, Holder& h, IpcCallContext&) { return RpcComTranslators::toBstr(v, h.out()); }
  static Com pass(Holder& h) { return h.get(); }
  // A received text is held as a secure string (zeroed when freed): a password stays nowhere.
  static ZTResult take(Com c, Local& l, IpcCallContext&) {
    if constexpr (std::is_same_v<T, ZTString>) l.setSecure(true);
    return RpcComTranslators::fromBstr(c, l);
  }
};

template <class T>
struct IpcBstrOut {
  static constexpr bool kOut = true;
  using Com = pal::BSTR*;
  using Local = T;
  using Holder = IpcBstr;
  static Com pass(Holder& h) { return h.out(); }
  static ZTResult receive(Holder& h, T& v, IpcCallContext&) { return RpcComTranslators::fromBstr(h.get(), v); }
  static ZTResult give(Local& l, Com c, IpcCallContext&) { return RpcComTranslators::toBstr(l, c); }
};

template <> struct IpcArg<const ZTString&> : IpcBstrIn<ZTString> {};
template <> struct IpcArg<const ZTContainer&> : IpcBstrIn<ZTContainer> {};
template <> struct IpcArg<const ZTMemBlockPtr&> : IpcBstrIn<ZTMemBlockPtr> {};
template <> struct IpcArg<const std::string&> : IpcBstrIn<std::string> {};
template <> struct IpcArg<ZTString&> : IpcBstrOut<ZTString> {};
template <> struct IpcArg<ZTContainer&> : IpcBstrOut<ZTContainer> {};
template <> struct IpcArg<ZTMemBlockPtr&> : IpcBstrOut<ZTMemBlockPtr> {};
template <> struct IpcArg<std::string&> : IpcBstrOut<std::string> {};

// A 16-byte interface id: its bytes. A received id of any other length is refused (12505) rather
// than cut or padded into another id. Later interface pointers of the call are made under it.
template <>
struct IpcArg<const pal::GUID&> {
  static constexpr bool kOut = false;
  using Com = pal::BSTR;
  using Local = pal::GUID;
  using Holder = IpcBstr;
  static ZTResult send(const pal::GUID& v, Holder& h, IpcCallContext& context) {
    context.interfaceId = &v;
    return RpcComTranslators::toBstrBuffer(&v, sizeof v, h.out());
  }
  static Com pass(Holder& h) { return h.get(); }
  static ZTResult take(Com c, Local& l, IpcCallContext& context) {
    if (pal::sysStringByteLen(c) != sizeof l) return ztErrorAt(ZTCCLError::eParamUnserializationFailed, ZT_HERE);
    context.interfaceId = &l;
    return RpcComTranslators::fromBstrBuffer(c, &l, sizeof l);
  }
};

// An object of a plain interface, made into an adapter (sending) or a proxy (receiving) by the
// factories registered for the call's interface id.
template <>
struct IpcArg<const std::shared_ptr<IRemotable>&> {
  static constexpr bool kOut = false;
  using Com = pal::IUnknown*;
  using Local = std::shared_ptr<IRemotable>;
  using Holder = IpcUnknownHolder;
  static ZTResult send(const std::shared_ptr<IRemotable>& v, Holder& h, IpcCallContext& context) {
    if (!context.interfaceId) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    pal::IUnknown** out = h.out();
    const ZTResult r = RpcFactory::createServerObject(*context.interfaceId, v, out);
    if (*out) (*out)->AddRef();  // the factory hands the adapter out with no reference
    return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  }
  static Com pass(Holder& h) { return h.get(); }
  static ZTResult take(Com c, Local& l, IpcCallContext& context) {
    if (!context.interfaceId) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    const ZTResult r = RpcFactory::createClientObject(*context.interfaceId, l, c);
    return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  }
};

template <>
struct IpcArg<std::shared_ptr<IRemotable>&> {
  static constexpr bool kOut = true;
  using Com = pal::IUnknown**;
  using Local = std::shared_ptr<IRemotable>;
  using Holder = IpcUnknownHolder;
  static Com pass(Holder& h) { return h.out(); }
  static ZTResult receive(Holder& h, std::shared_ptr<IRemotable>& v, IpcCallContext& context) {
    if (!context.interfaceId) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    const ZTResult r = RpcFactory::createClientObject(*context.interfaceId, v, h.get());
    return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  }
  static ZTResult give(Local& l, Com c, IpcCallContext& context) {
    *c = nullptr;
    if (!context.interfaceId) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    const ZTResult r = RpcFactory::createServerObject(*context.interfaceId, l, c);
    if (*c) (*c)->AddRef();  // the one reference the caller receives
    return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  }
};

// A result passed in: its code as a long and its message as text. The receiver rebuilds it with
// that code, the message taken literally and log level 0.
struct IpcResultHolder {
  int32_t code = 0;
  IpcBstr message;
};

template <>
struct IpcArg<const ZTResult&> {
  static constexpr bool kOut = false;
  static constexpr size_t kComCount = 2;
  using ComList = std::tuple<int32_t, pal::BSTR>;
  using Local = ZTResult;
  using Holder = IpcResultHolder;
  static ZTResult send(const ZTResult& v, Holder& h, IpcCallContext&) {
    h.code = v.getCode();
    return RpcComTranslators::toBstr(ZTString(v.getMessage() ? v.getMessage() : u""), h.message.out());
  }
  static ComList pass(Holder& h) { return ComList{h.code, h.message.get()}; }
  static ZTResult take(int32_t code, pal::BSTR message, Local& l, IpcCallContext&) {
    l = ZTResult(code, u"%s", message ? message : u"");
    return ZTError::eNoError;
  }
};
