// Fakes of the network service and of the objects it carries, for the network binding tests in
// this process and in the child, and a test binding through which the child's objects are reached.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "ipc/core/INetIpc.h"
#include "ipc/core/tests/IpcTestSupport.h"

namespace ipctest {

// acquireCredentials for the scheme "wait" blocks until cancelAcquisition (then 2028 with nothing
// filled in); cancelAcquisition answers 2008 while no prompt is open; any other scheme answers 2000 with user = the proxy text, password = the scheme
// followed by "€", domain "ドメイン" and the flag set.
class FakeAuthenticationService : public CRemotableObject<IAuthenticationService> {
 public:
  ZTResult acquireCredentials(const ZTString& scheme, const ZTString& proxy, ZTString& user, ZTString& password,
                              ZTString& domain, bool& flag) override {
    if (scheme == u"wait") {
      std::unique_lock<std::mutex> lock(mutex_);
      waiting_ = true;
      changed_.notify_all();
      const bool cancelled = changed_.wait_for(lock, std::chrono::seconds(20), [this] { return cancelled_; });
      waiting_ = false;
      return cancelled ? ZTResult(ZTError::eUserCanceled) : ZTResult(ZTError::eTimeout);
    }
    user = proxy;
    password = scheme;
    password += u"\u20ac";
    domain = u"\u30c9\u30e1\u30a4\u30f3";
    flag = true;
    return ZTError::eNoError;
  }
  ZTResult cancelAcquisition() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!waiting_) return ZTError::eNotFound;
    cancelled_ = true;
    changed_.notify_all();
    return ZTError::eNoError;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool waiting_ = false;
  bool cancelled_ = false;
};

// Describes each record it is told of: "method|proto|port|address|proxyPort|kind|detector|user|
// password|domain".
class FakeConnSpecListener : public CRemotableObject<IConnSpecMonitorListener> {
 public:
  ZTResult notify(const std::shared_ptr<ConnSpecRecord>& record) override {
    ZTString described;
    described.format(u"%d|%u|%u|%u|%d|%d|%d|%s|%s|%s", record->method, record->proto, record->targetPort,
                     record->proxyAddress, record->proxyPort, record->proxyKind, record->originalDetector,
                     record->user.c_str(), record->password.c_str(), record->domain.c_str());
    std::lock_guard<std::mutex> lock(mutex_);
    last = described;
    ++count;
    return ZTError::eNoError;
  }
  ZTString lastSeen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last;
  }

  ZTString last;
  int count = 0;

 private:
  std::mutex mutex_;
};

// Keeps what is registered with it; the other operations answer their arguments as text.
class FakeINet : public IINet {
 public:
  bool isProxy() override { return false; }
  ZTResult isAlive() override { return ZTStatus::eYes; }
  ZTResult dnsLookup(const ZTString& host, ZTString& addresses) override {
    addresses = u"10.0.0.1,";
    return ZTResult(ZTError::eUnexpected, u"%s : %s - failed:", u"CINetInterface::dnsLookup()", host.c_str());
  }
  ZTResult getLocalHostAddress(uint32_t& address) override {
    address = 0x0100007F;
    return ZTError::eNoError;
  }
  ZTResult registerAuthenticationService(const std::shared_ptr<IAuthenticationService>& service) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auth = service;
    return ZTError::eNoError;
  }
  ZTResult unregisterAuthenticationService() override { return ZTError::eNoError; }
  ZTResult setUserLoggedOn(bool loggedOn) override {
    return ZTResult(ZTError::eNoError, u"%s", loggedOn ? u"true" : u"false");
  }
  ZTResult probe(const ZTString& hosts, const ZTString& ports) override {
    return ZTResult(ZTError::eNoError, u"%s|%s", hosts.c_str(), ports.c_str());
  }
  ZTResult getConnectionInfo(ZTString& info) override {
    info = u"cda_stats";
    return ZTError::eNoError;
  }
  ZTResult registerConnSpecMonitorListener(const std::shared_ptr<IConnSpecMonitorListener>& listener) override {
    std::lock_guard<std::mutex> lock(mutex_);
    listeners.push_back(listener);
    return ZTError::eNoError;
  }
  ZTResult unregisterConnSpecMonitorListener(const std::shared_ptr<IConnSpecMonitorListener>& listener) override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase(listeners, listener);
    return ZTError::eNoError;
  }
  ZTResult requestWakeup(const std::list<ZTString>& first, const std::list<ZTString>& second) override {
    ZTString joined;
    for (const auto* list : {&first, &second}) {
      joined += u"[";
      for (const ZTString& s : *list) {
        joined += s;
        joined += u";";
      }
      joined += u"]";
    }
    return ZTResult(ZTError::eNoError, u"%s", joined.c_str());
  }

  std::shared_ptr<IAuthenticationService> auth;
  std::vector<std::shared_ptr<IConnSpecMonitorListener>> listeners;

 private:
  std::mutex mutex_;
};

// How the tests reach the child's objects and what the child's network service was given.
class INetTestRelay : public IIdentifiedRemotable {
 public:
  virtual ZTResult auth(std::shared_ptr<IAuthenticationService>& service) = 0;
  virtual ZTResult listener(std::shared_ptr<IConnSpecMonitorListener>& listener) = 0;
  virtual ZTResult dropListener() = 0;
  virtual ZTResult lastRecord(ZTString& described) = 0;
  // acquireCredentials on the service registered with the child's network service; answers its
  // result, the three texts in `answer` as "user|password|domain|flag".
  virtual ZTResult askRegistered(const ZTString& scheme, const ZTString& proxy, ZTString& answer) = 0;
  // notify on the listeners registered with the child's network service: a record with the given
  // first and fifth values; answers the first failure.
  virtual ZTResult notifyRegistered(int32_t first, int32_t fifth) = 0;
  // The child's count of dead-proxy reports.
  virtual ZTResult deadReports(int32_t& count) = 0;
};

struct INetTestRelayIpc {
  using Interface = INetTestRelay;
  static constexpr const char16_t* kName = u"INetTestRelay";
  static constexpr const char* kComName = "INetTestRelayIpcAdapter";
  // {3C7E0BE0-5B2D-4E61-9A0F-1D2C3B4A5E01}
  static constexpr pal::GUID kComIid = {0x3C7E0BE0, 0x5B2D, 0x4E61, {0x9A, 0x0F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};
  // {3C7E0BE1-5B2D-4E61-9A0F-1D2C3B4A5E01}
  static constexpr pal::GUID kInterfaceId = {0x3C7E0BE1, 0x5B2D, 0x4E61, {0x9A, 0x0F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};
  static constexpr bool kIdentified = true;
  static constexpr auto kOps = std::make_tuple(
      ipcOp<&INetTestRelay::auth>(u"auth"), ipcOp<&INetTestRelay::listener>(u"listener"),
      ipcOp<&INetTestRelay::dropListener>(u"dropListener"), ipcOp<&INetTestRelay::lastRecord>(u"lastRecord"),
      ipcOp<&INetTestRelay::askRegistered>(u"askRegistered"),
      ipcOp<&INetTestRelay::notifyRegistered>(u"notifyRegistered"),
      ipcOp<&INetTestRelay::deadReports>(u"deadReports"));
};

class CINetTestRelayIpcProxy final : public CIpcProxy<INetTestRelayIpc> {
 public:
  ZTResult auth(std::shared_ptr<IAuthenticationService>& service) override { return call<0>(service); }
  ZTResult listener(std::shared_ptr<IConnSpecMonitorListener>& listener) override { return call<1>(listener); }
  ZTResult dropListener() override { return call<2>(); }
  ZTResult lastRecord(ZTString& described) override { return call<3>(described); }
  ZTResult askRegistered(const ZTString& scheme, const ZTString& proxy, ZTString& answer) override {
    return call<4>(scheme, proxy, answer);
  }
  ZTResult notifyRegistered(int32_t first, int32_t fifth) override { return call<5>(first, fifth); }
  ZTResult deadReports(int32_t& count) override { return call<6>(count); }
};

inline const bool gINetTestRelayIpcMarshaler = ipcMarshalerFlag<INetTestRelayIpc>();
inline const RpcFactoryRegistration gINetTestRelayIpcFactories =
    ipcRegisterFactories<INetTestRelayIpc, CINetTestRelayIpcProxy>(u"INetTestRelay");

class FakeINetTestRelay : public CRemotableObject<INetTestRelay> {
 public:
  explicit FakeINetTestRelay(std::shared_ptr<FakeINet> net) : net_(std::move(net)) {}
  ZTResult auth(std::shared_ptr<IAuthenticationService>& service) override {
    service = auth_;
    return ZTError::eNoError;
  }
  ZTResult listener(std::shared_ptr<IConnSpecMonitorListener>& listener) override {
    listener = listener_;
    return ZTError::eNoError;
  }
  ZTResult dropListener() override {
    lastSeen_ = listener_ ? listener_->lastSeen() : ZTString();
    listener_.reset();
    return ZTError::eNoError;
  }
  ZTResult lastRecord(ZTString& described) override {
    described = listener_ ? listener_->lastSeen() : lastSeen_;
    return ZTError::eNoError;
  }
  ZTResult askRegistered(const ZTString& scheme, const ZTString& proxy, ZTString& answer) override {
    if (!net_->auth) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
    ZTString user, password, domain;
    bool flag = false;
    const ZTResult r = net_->auth->acquireCredentials(scheme, proxy, user, password, domain, flag);
    answer.format(u"%s|%s|%s|%d", user.c_str(), password.c_str(), domain.c_str(), flag ? 1 : 0);
    return r;
  }
  ZTResult notifyRegistered(int32_t first, int32_t fifth) override {
    auto record = std::make_shared<ConnSpecRecord>();
    record->method = first;
    record->proxyPort = fifth;
    ZTResult answer = ZTError::eNoError;
    for (const auto& l : net_->listeners) {
      const ZTResult r = l->notify(record);
      if (r.isError() && !answer.isError()) answer = r;
    }
    return answer;
  }
  ZTResult deadReports(int32_t& count) override {
    count = dead_.count;
    return ZTError::eNoError;
  }

 private:
  std::shared_ptr<FakeINet> net_;
  std::shared_ptr<FakeAuthenticationService> auth_ = std::make_shared<FakeAuthenticationService>();
  std::shared_ptr<FakeConnSpecListener> listener_ = std::make_shared<FakeConnSpecListener>();
  ZTString lastSeen_;
  DeadCounter dead_;
};

}  // namespace ipctest
