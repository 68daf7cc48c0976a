// The numbered commands and queries that the session-control, launcher-UI and customer-UI
// interfaces share: one command per value kind, one query per output kind and one query per input
// kind with a container output, nineteen operations in this order on both sides of every one of
// these interfaces. The binding carries any id and any value unchanged; what they mean belongs to
// the plug-in that serves the interface.
//
// An interface derives from ICustomerDispatch; its description starts its operations with
// customerDispatchOps<ICustomerDispatch>() and its proxy derives from CCustomerDispatchProxy.
// Every command travels under the method name "dispatchCommand", every query under
// "dispatchQuery" (thread names and failure texts alike).
#pragma once

#include <cstdint>
#include <set>
#include <tuple>

#include "ipc/core/IpcBinding.h"
#include "ipc/customer/CustomerIpcValues.h"

class ICustomerDispatch : public IIdentifiedRemotable {
 public:
  virtual ZTResult dispatchCommand(const int32_t& cmdId) = 0;
  virtual ZTResult dispatchCommand(const int32_t& cmdId, int32_t value) = 0;
  virtual ZTResult dispatchCommand(const int32_t& cmdId, int64_t value) = 0;
  virtual ZTResult dispatchCommand(const int32_t& cmdId, bool value) = 0;
  virtual ZTResult dispatchCommand(const int32_t& cmdId, const ZTString& value) = 0;
  virtual ZTResult dispatchCommand(const int32_t& cmdId, const std::set<int32_t>& value) = 0;
  virtual ZTResult dispatchCommand(const int32_t& cmdId, const ZTContainer& value) = 0;
  virtual ZTResult dispatchQuery(const int32_t& cmdId, int32_t& value) = 0;
  virtual ZTResult dispatchQuery(const int32_t& cmdId, int64_t& value) = 0;
  virtual ZTResult dispatchQuery(const int32_t& cmdId, bool& value) = 0;
  virtual ZTResult dispatchQuery(const int32_t& cmdId, ZTString& value) = 0;
  virtual ZTResult dispatchQuery(const int32_t& cmdId, std::set<int32_t>& value) = 0;
  virtual ZTResult dispatchQuery(const int32_t& cmdId, ZTContainer& value) = 0;
  virtual ZTResult dispatchQuery(const int32_t& cmdId, int32_t in, ZTContainer& out) = 0;
  virtual ZTResult dispatchQuery(const int32_t& cmdId, int64_t in, ZTContainer& out) = 0;
  virtual ZTResult dispatchQuery(const int32_t& cmdId, bool in, ZTContainer& out) = 0;
  virtual ZTResult dispatchQuery(const int32_t& cmdId, const ZTString& in, ZTContainer& out) = 0;
  virtual ZTResult dispatchQuery(const int32_t& cmdId, const std::set<int32_t>& in, ZTContainer& out) = 0;
  virtual ZTResult dispatchQuery(const int32_t& cmdId, const ZTContainer& in, ZTContainer& out) = 0;

  // A text literal would otherwise pick the flag overload.
  ZTResult dispatchCommand(const int32_t& cmdId, const char16_t* value) = delete;
  ZTResult dispatchQuery(const int32_t& cmdId, const char16_t* in, ZTContainer& out) = delete;
};

inline constexpr size_t kCustomerDispatchOpCount = 19;

template <class... P>
constexpr auto customerCommand() {
  return ipcOp<static_cast<ZTResult (ICustomerDispatch::*)(const int32_t&, P...)>(&ICustomerDispatch::dispatchCommand)>(
      u"dispatchCommand");
}
template <class... P>
constexpr auto customerQuery() {
  return ipcOp<static_cast<ZTResult (ICustomerDispatch::*)(const int32_t&, P...)>(&ICustomerDispatch::dispatchQuery)>(
      u"dispatchQuery");
}

// The nineteen operations, in the wire order of every numbered interface.
constexpr auto customerDispatchOps() {
  using Set = std::set<int32_t>;
  return std::make_tuple(
      customerCommand<>(), customerCommand<int32_t>(), customerCommand<int64_t>(), customerCommand<bool>(),
      customerCommand<const ZTString&>(), customerCommand<const Set&>(), customerCommand<const ZTContainer&>(),
      customerQuery<int32_t&>(), customerQuery<int64_t&>(), customerQuery<bool&>(), customerQuery<ZTString&>(),
      customerQuery<Set&>(), customerQuery<ZTContainer&>(), customerQuery<int32_t, ZTContainer&>(),
      customerQuery<int64_t, ZTContainer&>(), customerQuery<bool, ZTContainer&>(),
      customerQuery<const ZTString&, ZTContainer&>(), customerQuery<const Set&, ZTContainer&>(),
      customerQuery<const ZTContainer&, ZTContainer&>());
}

// The proxy side of the nineteen: operation N of the description is dispatch form N.
template <class Desc>
class CCustomerDispatchProxy : public CIpcProxy<Desc> {
 public:
  using Set = std::set<int32_t>;
  ZTResult dispatchCommand(const int32_t& id) override { return this->template call<0>(id); }
  ZTResult dispatchCommand(const int32_t& id, int32_t v) override { return this->template call<1>(id, v); }
  ZTResult dispatchCommand(const int32_t& id, int64_t v) override { return this->template call<2>(id, v); }
  ZTResult dispatchCommand(const int32_t& id, bool v) override { return this->template call<3>(id, v); }
  ZTResult dispatchCommand(const int32_t& id, const ZTString& v) override { return this->template call<4>(id, v); }
  ZTResult dispatchCommand(const int32_t& id, const Set& v) override { return this->template call<5>(id, v); }
  ZTResult dispatchCommand(const int32_t& id, const ZTContainer& v) override { return this->template call<6>(id, v); }
  ZTResult dispatchQuery(const int32_t& id, int32_t& v) override { return this->template call<7>(id, v); }
  ZTResult dispatchQuery(const int32_t& id, int64_t& v) override { return this->template call<8>(id, v); }
  ZTResult dispatchQuery(const int32_t& id, bool& v) override { return this->template call<9>(id, v); }
  ZTResult dispatchQuery(const int32_t& id, ZTString& v) override { return this->template call<10>(id, v); }
  ZTResult dispatchQuery(const int32_t& id, Set& v) override { return this->template call<11>(id, v); }
  ZTResult dispatchQuery(const int32_t& id, ZTContainer& v) override { return this->template call<12>(id, v); }
  ZTResult dispatchQuery(const int32_t& id, int32_t in, ZTContainer& out) override {
    return this->template call<13>(id, in, out);
  }
  ZTResult dispatchQuery(const int32_t& id, int64_t in, ZTContainer& out) override {
    return this->template call<14>(id, in, out);
  }
  ZTResult dispatchQuery(const int32_t& id, bool in, ZTContainer& out) override {
    return this->template call<15>(id, in, out);
  }
  ZTResult dispatchQuery(const int32_t& id, const ZTString& in, ZTContainer& out) override {
    return this->template call<16>(id, in, out);
  }
  ZTResult dispatchQuery(const int32_t& id, const Set& in, ZTContainer& out) override {
    return this->template call<17>(id, in, out);
  }
  ZTResult dispatchQuery(const int32_t& id, const ZTContainer& in, ZTContainer& out) override {
    return this->template call<18>(id, in, out);
  }

 protected:
  // Operations after the nineteen, counted from the first of them.
  template <size_t N, class... A>
  ZTResult callOwn(A&&... a) {
    return this->template call<kCustomerDispatchOpCount + N>(std::forward<A>(a)...);
  }
};

// The listener side (CIpcListenerProxy): one adapter per listener shared by every holder, no
// remote call when a proxy goes.
template <class Desc>
using CCustomerListenerProxy = CIpcListenerProxy<Desc>;

// The ops of a served numbered interface: the nineteen, then its own.
template <class... Own>
constexpr auto customerServedOps(Own... own) {
  return std::tuple_cat(customerDispatchOps(), std::make_tuple(own...));
}
