// Describing an interface for calls between processes. The binding declares the interface as an
// abstract class deriving pal::IUnknown whose methods return HRESULT and take these kinds:
//   in:  BSTR, SAFEARRAY*, int32_t, int64_t, float, uint8_t, IUnknown*
//   out: BSTR*, SAFEARRAY**, int32_t*, int64_t*, float*, uint8_t*, IUnknown**
// then lists its methods once, and writes a proxy whose methods forward by position:
//
//   PAL_INTERFACE(IFoo, &IFoo::a, &IFoo::b)      // the id is IFoo::kIid
//   class CFooProxy final : public pal::InterfaceProxy<IFoo> {
//    public:
//     using InterfaceProxy::InterfaceProxy;
//     HRESULT a(BSTR x, int32_t* y) override { return call<0>(x, y); }
//     HRESULT b() override { return call<1>(); }
//   };
//   PAL_INTERFACE_PROXY(IFoo, CFooProxy)
//
// The stub side is made from the method list. Ownership is COM's: in-values stay the caller's;
// out-values belong to the caller after a successful return (null or 0 after a failure); the
// serving side frees what the callee returned once the answer is sent. A BSTR may be a
// byte-length BSTR of any byte count; arrays may be null.
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "pal/objcall/PalObjectCallFrame.h"
#include "pal/objcall/PalUnknown.h"

namespace pal {

template <typename I, typename Methods>
struct InterfaceTable {
  GUID iid;
  const char* name;
  Methods methods;
};

namespace objcall {

class ProxyManager;

// Where a decoded value stands.
enum class ReadStatus : uint8_t { Ok, Malformed, Failed };

// ---- the machinery's side (PalObjectCall.cpp) ----

// A reference for `destPid` to `object` (a local object is exported; a proxy asks its owner for a
// reference for `destPid`).
HRESULT marshalObject(IUnknown* object, int32_t destPid, ObjectRef& ref);
// The object a received reference stands for, with one reference for the caller.
HRESULT unmarshalObject(const ObjectRef& ref, IUnknown** object);
int32_t proxyOwner(ProxyManager* manager);
void beginCall(ProxyManager* manager, PayloadWriter& writer, const GUID& iid, uint32_t method);
// Sends the call and waits for its answer; a failed HRESULT when it did not get through.
HRESULT proxyCall(ProxyManager* manager, PayloadWriter& writer, Frame& reply);
HRESULT proxyQueryInterface(ProxyManager* manager, const GUID& iid, void** object);
uint32_t proxyAddRef(ProxyManager* manager);
uint32_t proxyRelease(ProxyManager* manager);

class ReplySink {
 public:
  virtual void send(PayloadWriter& writer) = 0;

 protected:
  ~ReplySink() = default;
};

// ---- value kinds ----

template <typename T>
struct Value;

#define PAL_OBJCALL_NUMBER(Type, writeFn, readFn)                                              \
  template <>                                                                                 \
  struct Value<Type> {                                                                        \
    static Type empty() { return Type{}; }                                                    \
    static HRESULT write(PayloadWriter& w, Type v, int32_t) {                                 \
      w.writeFn(v);                                                                           \
      return hr::S_OK_;                                                                       \
    }                                                                                         \
    static ReadStatus read(PayloadReader& r, Type& v, HRESULT&) {                             \
      return r.readFn(v) ? ReadStatus::Ok : ReadStatus::Malformed;                            \
    }                                                                                         \
    static void free(Type&) {}                                                                \
  };
PAL_OBJCALL_NUMBER(int32_t, i32, i32)
PAL_OBJCALL_NUMBER(int64_t, i64, i64)
PAL_OBJCALL_NUMBER(float, f32, f32)
PAL_OBJCALL_NUMBER(uint8_t, u8, u8)
#undef PAL_OBJCALL_NUMBER

template <>
struct Value<BSTR> {
  static BSTR empty() { return nullptr; }
  static HRESULT write(PayloadWriter& w, BSTR v, int32_t) {
    w.bstr(v);
    return hr::S_OK_;
  }
  static ReadStatus read(PayloadReader& r, BSTR& v, HRESULT&) { return r.bstr(v) ? ReadStatus::Ok : ReadStatus::Malformed; }
  // Values that crossed may be secrets; their owner cannot tell which.
  static void free(BSTR& v) {
    sysFreeStringWiped(v);
    v = nullptr;
  }
};

template <>
struct Value<SAFEARRAY*> {
  static SAFEARRAY* empty() { return nullptr; }
  static HRESULT write(PayloadWriter& w, SAFEARRAY* v, int32_t) {
    w.array(v);
    return hr::S_OK_;
  }
  static ReadStatus read(PayloadReader& r, SAFEARRAY*& v, HRESULT&) {
    return r.array(v) ? ReadStatus::Ok : ReadStatus::Malformed;
  }
  static void free(SAFEARRAY*& v) {
    if (v) safeArrayDestroy(v);
    v = nullptr;
  }
};

template <>
struct Value<IUnknown*> {
  static IUnknown* empty() { return nullptr; }
  static HRESULT write(PayloadWriter& w, IUnknown* v, int32_t destPid) {
    if (!v) {
      w.object(nullptr);
      return hr::S_OK_;
    }
    ObjectRef ref;
    const HRESULT h = marshalObject(v, destPid, ref);
    if (hrFailed(h)) return h;
    w.object(&ref);
    return hr::S_OK_;
  }
  static ReadStatus read(PayloadReader& r, IUnknown*& v, HRESULT& failure) {
    ObjectRef ref;
    bool present = false;
    if (!r.object(ref, present)) return ReadStatus::Malformed;
    if (!present) {
      v = nullptr;
      return ReadStatus::Ok;
    }
    failure = unmarshalObject(ref, &v);
    return hrFailed(failure) ? ReadStatus::Failed : ReadStatus::Ok;
  }
  static void free(IUnknown*& v) {
    if (v) v->Release();
    v = nullptr;
  }
};

// A parameter: a value passed in, or a pointer to a value passed out.
template <typename P>
struct Param {
  static constexpr bool out = false;
  using V = P;
};
#define PAL_OBJCALL_OUT(Type)            \
  template <>                            \
  struct Param<Type*> {                  \
    static constexpr bool out = true;    \
    using V = Type;                      \
  };
PAL_OBJCALL_OUT(int32_t)
PAL_OBJCALL_OUT(int64_t)
PAL_OBJCALL_OUT(float)
PAL_OBJCALL_OUT(uint8_t)
PAL_OBJCALL_OUT(BSTR)
PAL_OBJCALL_OUT(SAFEARRAY*)
PAL_OBJCALL_OUT(IUnknown*)
#undef PAL_OBJCALL_OUT

// One parameter's value on the serving side, or an out-value on its way in on the calling side;
// it frees what it holds.
template <typename P>
struct Slot {
  using V = typename Param<P>::V;
  V v = Value<V>::empty();
  Slot() = default;
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  ~Slot() { Value<V>::free(v); }
  P pass() {
    if constexpr (Param<P>::out)
      return &v;
    else
      return v;
  }
};

template <typename P>
void readIn(Slot<P>& slot, PayloadReader& in, ReadStatus& status, HRESULT& failure) {
  if constexpr (!Param<P>::out) {
    if (status == ReadStatus::Ok) status = Value<typename Param<P>::V>::read(in, slot.v, failure);
  }
}

template <typename P>
void readOut(Slot<P>& slot, PayloadReader& in, ReadStatus& status, HRESULT& failure) {
  if constexpr (Param<P>::out) {
    if (status == ReadStatus::Ok) status = Value<typename Param<P>::V>::read(in, slot.v, failure);
  }
}

template <typename P>
void writeOut(Slot<P>& slot, PayloadWriter& w, int32_t destPid, HRESULT& h) {
  if constexpr (Param<P>::out) {
    if (!hrFailed(h)) h = Value<typename Param<P>::V>::write(w, slot.v, destPid);
  }
}

template <typename P>
void writeIn(P arg, PayloadWriter& w, int32_t destPid, HRESULT& h) {
  if constexpr (!Param<P>::out) {
    if (!hrFailed(h)) h = Value<typename Param<P>::V>::write(w, arg, destPid);
  }
}

template <typename P>
void commitOut(Slot<P>& slot, P arg) {
  if constexpr (Param<P>::out) {
    *arg = slot.v;
    slot.v = Value<typename Param<P>::V>::empty();
  }
}

template <typename P>
void clearOut(P p) {
  if constexpr (Param<P>::out) {
    if (p) *p = Value<typename Param<P>::V>::empty();
  }
}

template <typename P>
bool outMissing(P p) {
  if constexpr (Param<P>::out)
    return p == nullptr;
  else
    return false;
}

// The serving side of one method: reads the in-values, calls, answers. False for a malformed call.
template <typename I, typename... Ps, size_t... Is>
bool serveCall(I* object, HRESULT (I::*method)(Ps...), PayloadReader& in, [[maybe_unused]] int32_t callerPid, ReplySink& sink,
               std::index_sequence<Is...>) {
  std::tuple<Slot<Ps>...> slots;
  HRESULT h = hr::S_OK_;
  ReadStatus status = ReadStatus::Ok;
  (readIn(std::get<Is>(slots), in, status, h), ...);
  if (status == ReadStatus::Malformed || (status == ReadStatus::Ok && !in.atEnd())) return false;
  PayloadWriter reply;
  if (status == ReadStatus::Ok) h = (object->*method)(std::get<Is>(slots).pass()...);
  reply.i32(h);
  if (!hrFailed(h)) {
    (writeOut(std::get<Is>(slots), reply, callerPid, h), ...);
    if (hrFailed(h)) {
      reply.clear();
      reply.i32(h);
    }
  }
  sink.send(reply);
  return true;
}

template <typename I, typename... Ps>
bool serveCall(I* object, HRESULT (I::*method)(Ps...), PayloadReader& in, int32_t callerPid, ReplySink& sink) {
  return serveCall(object, method, in, callerPid, sink, std::index_sequence_for<Ps...>{});
}

// The calling side of one method.
template <typename I, typename... Ps, size_t... Is>
HRESULT proxyInvoke(ProxyManager* manager, const GUID& iid, uint32_t number, std::index_sequence<Is...>, Ps... args) {
  if ((outMissing<Ps>(args) || ...)) return hr::E_POINTER_;
  (clearOut<Ps>(args), ...);
  PayloadWriter w;
  beginCall(manager, w, iid, number);
  HRESULT h = hr::S_OK_;
  [[maybe_unused]] const int32_t owner = proxyOwner(manager);
  (writeIn<Ps>(args, w, owner, h), ...);
  if (hrFailed(h)) return h;
  Frame answer;
  h = proxyCall(manager, w, answer);
  if (hrFailed(h)) return h;
  PayloadReader r = answer.payload.reader();
  int32_t result = 0;
  if (!r.i32(result)) return hr::RPC_S_CALL_FAILED_;
  if (hrFailed(result)) return result;
  std::tuple<Slot<Ps>...> outs;
  ReadStatus status = ReadStatus::Ok;
  HRESULT failure = hr::S_OK_;
  (readOut(std::get<Is>(outs), r, status, failure), ...);
  if (status == ReadStatus::Failed) return failure;
  if (status == ReadStatus::Malformed || !r.atEnd()) return hr::RPC_S_CALL_FAILED_;
  (commitOut<Ps>(std::get<Is>(outs), args), ...);
  return result;
}

template <typename I, typename... Ps>
HRESULT proxyInvoke(ProxyManager* manager, const GUID& iid, uint32_t number, HRESULT (I::*)(Ps...),
                    std::type_identity_t<Ps>... args) {
  return proxyInvoke<I, Ps...>(manager, iid, number, std::index_sequence_for<Ps...>{}, args...);
}

template <typename I>
const auto& tableOf() {
  static const auto table = palInterfaceTable(static_cast<I*>(nullptr));
  return table;
}

template <typename I, size_t... Is>
bool serveMethod(void* object, uint32_t number, PayloadReader& in, int32_t callerPid, ReplySink& sink,
                 std::index_sequence<Is...>) {
  const auto& t = tableOf<I>();
  bool served = false;
  (void)((number == Is ? (served = serveCall(static_cast<I*>(object), std::get<Is>(t.methods), in, callerPid, sink), true)
                       : false) ||
         ...);
  return served;
}

class ProxyBase {
 public:
  explicit ProxyBase(ProxyManager* manager) : manager_(manager) {}
  virtual ~ProxyBase() = default;
  ProxyBase(const ProxyBase&) = delete;
  ProxyBase& operator=(const ProxyBase&) = delete;

 protected:
  ProxyManager* manager_;
};

// What the machinery knows of a described interface.
struct InterfaceDesc {
  GUID iid;
  const char* name;
  uint32_t methodCount;
  // False for a malformed call or a method number out of range.
  bool (*serve)(void* object, uint32_t number, PayloadReader& in, int32_t callerPid, ReplySink& sink);
  // A new proxy of the interface; `object` becomes its interface pointer.
  ProxyBase* (*makeProxy)(ProxyManager* manager, void** object);
};

void registerInterface(const InterfaceDesc& desc);
const InterfaceDesc* findInterface(const GUID& iid);

}  // namespace objcall

// The base of an interface's proxy: identity and references are those of the one proxy of the
// remote object.
template <typename I>
class InterfaceProxy : public I, public objcall::ProxyBase {
 public:
  using ProxyBase::ProxyBase;
  HRESULT QueryInterface(const GUID& iid, void** object) override {
    return objcall::proxyQueryInterface(manager_, iid, object);
  }
  uint32_t AddRef() override { return objcall::proxyAddRef(manager_); }
  uint32_t Release() override { return objcall::proxyRelease(manager_); }

 protected:
  template <size_t N, typename... A>
  HRESULT call(A&&... args) {
    const auto& t = objcall::tableOf<I>();
    return objcall::proxyInvoke(manager_, t.iid, static_cast<uint32_t>(N), std::get<N>(t.methods), std::forward<A>(args)...);
  }
};

template <typename I, typename Proxy>
bool registerInterface() {
  using Methods = std::remove_cvref_t<decltype(objcall::tableOf<I>().methods)>;
  constexpr size_t count = std::tuple_size_v<Methods>;
  static const objcall::InterfaceDesc desc{
      objcall::tableOf<I>().iid,
      objcall::tableOf<I>().name,
      static_cast<uint32_t>(count),
      [](void* object, uint32_t number, objcall::PayloadReader& in, int32_t callerPid, objcall::ReplySink& sink) {
        return objcall::serveMethod<I>(object, number, in, callerPid, sink, std::make_index_sequence<count>{});
      },
      [](objcall::ProxyManager* manager, void** object) -> objcall::ProxyBase* {
        auto* proxy = new Proxy(manager);
        *object = static_cast<I*>(proxy);
        return proxy;
      }};
  objcall::registerInterface(desc);
  return true;
}

}  // namespace pal

#define PAL_INTERFACE(Interface, ...)                                                              \
  inline auto palInterfaceTable(Interface*) {                                                      \
    return ::pal::InterfaceTable<Interface, decltype(std::make_tuple(__VA_ARGS__))>{               \
        ::pal::iidOf<Interface>(), #Interface, std::make_tuple(__VA_ARGS__)};                      \
  }

#define PAL_INTERFACE_PROXY(Interface, ProxyClass) \
  inline const bool palInterfaceRegistered_##ProxyClass = ::pal::registerInterface<Interface, ProxyClass>();
