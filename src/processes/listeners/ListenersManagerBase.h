// ListenersManagerBase<L>: the listener list for one listener interface L. notify posts one
// "Callback" task per listener with a copy of the payload; the task calls the operation on the
// listener while it still lives and logs a failed answer as a warning.
//
//   ListenersManagerBase<IPluginHostListener> listeners(u"CPluginHost::_listenersManager", pool);
//   listeners.addListener(listener, id);
//   listeners.notify(&IPluginHostListener::pluginCreatedEvent, ZTString(u"Chat"));
#pragma once

#include <memory>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include "processes/listeners/ListenersManagerCommonBase.h"
#include "runtime/core/ZTLog.h"

template <class L>
class ListenersManagerBase : public ListenersManagerCommonBase {
 public:
  class ListenerEntry : public IListenerEntry {
   public:
    explicit ListenerEntry(const std::shared_ptr<L>& listener) : listener_(listener) {}
    std::shared_ptr<void> lockListener() const override { return listener_.lock(); }
    std::shared_ptr<L> lock() const { return listener_.lock(); }

   private:
    std::weak_ptr<L> listener_;
  };

  // Runs one notification of one listener.
  template <class Op, class Payload>
  class CallbackTask : public ZTTask {
   public:
    CallbackTask(Op op, std::shared_ptr<IListenerEntry> entry, Payload payload)
        : ZTTask(u"Callback", 0), op_(op), entry_(std::move(entry)), payload_(std::move(payload)) {}

    ZTResult run(ZTThread*) override {
      const std::shared_ptr<L> listener = static_cast<ListenerEntry&>(*entry_).lock();
      if (!listener) return ZTError::eNoError;
      const ZTResult r = std::apply([&](auto&... values) { return ((*listener).*op_)(values...); }, payload_);
      if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
      return ZTError::eNoError;
    }

   private:
    Op op_;
    std::shared_ptr<IListenerEntry> entry_;
    Payload payload_;
  };

  using ListenersManagerCommonBase::ListenersManagerCommonBase;
  using ListenersManagerCommonBase::removeListener;

  // 2021 for an empty listener; the listener takes the first free slot and its id.
  ZTResult addListener(const std::shared_ptr<L>& listener, int32_t& id) { return add(listener, false, id); }
  // As addListener, and 2009 when the listener is registered already.
  ZTResult registerListener(const std::shared_ptr<L>& listener) {
    int32_t id = 0;
    return add(listener, true, id);
  }
  // 2008 when no slot holds the listener.
  virtual ZTResult removeListener(const std::shared_ptr<L>& listener) {
    if (!listener) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
    return removeEntry(listener.get());
  }
  // 1001 registered, 1000 not, 2021 for an empty listener.
  ZTResult findListener(const std::shared_ptr<L>& listener) { return findEntry(listener.get()); }

  // Posts the operation with a copy of the values to every listener.
  template <class... P, class... V>
  void notify(ZTResult (L::*op)(P...), V&&... values) {
    using Payload = std::tuple<std::decay_t<P>...>;
    using Task = CallbackTask<ZTResult (L::*)(P...), Payload>;
    struct Context {
      ZTResult (L::*op)(P...);
      Payload payload;
    } context{op, Payload(std::forward<V>(values)...)};
    post(
        [](const std::shared_ptr<IListenerEntry>& entry, const void* c) -> std::shared_ptr<ZTTask> {
          const auto& ctx = *static_cast<const Context*>(c);
          return std::shared_ptr<ZTTask>(new (std::nothrow) Task(ctx.op, entry, ctx.payload));
        },
        &context);
  }

 private:
  ZTResult add(const std::shared_ptr<L>& listener, bool unique, int32_t& id) {
    if (!listener) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    std::shared_ptr<IListenerEntry> entry(new (std::nothrow) ListenerEntry(listener));
    if (!entry) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
    const ZTResult r = addEntry(entry, listener.get(), unique, id);
    return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  }
};
