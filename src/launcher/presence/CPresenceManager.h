// Presence: binds an unattended computer to the broker's presence service with a token and a
// domain, takes the requests the server pushes to it (a restart of the endpoint, unattended
// support, diagnostics) and hands them to its listeners, and unbinds when unattended support ends.
// One exists per process.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "ipc/session/rpc/RpcApi.h"
#include "launcher/broker/BrokerTask.h"
#include "runtime/sync/ZTEvent.h"

class BrokerInterface;

// Hears the server's requests: a record of "Name" (the method) and "Parameters".
class IPresenceListener {
 public:
  virtual ~IPresenceListener() = default;
  virtual void rpcEvent(const ZTContainer& request) = 0;
};

// What presence uses of the process; tests replace any of them.
struct PresenceServices {
  // The neighbour of the gateway link, on which the request service is made.
  std::function<ZTResult(std::shared_ptr<comm::rpcapi::IRpcNeighbor>& out)> getNeighbor;
  // Ends the process at once with the code (a restart request).
  std::function<void(uint32_t code)> exitProcess;
  // Runs a listener notification (the default: on the plug-in application's executor, else inline).
  std::function<void(std::function<void()> work)> post;
  int32_t answerWaitMs = 90000;
  // Runs on the caller's thread when a step ("bind", "unbind", "isBound", the stop's) has let go
  // of the manager's lock; tests order threads with it.
  std::function<void(const char16_t* step)> stepEnded;
  static PresenceServices defaults();
};

class CPresenceManager final : public IBrokerTaskListener, public std::enable_shared_from_this<CPresenceManager> {
 public:
  CPresenceManager(BrokerInterface* pool, PresenceServices services = PresenceServices::defaults());
  ~CPresenceManager() override;
  CPresenceManager(const CPresenceManager&) = delete;
  CPresenceManager& operator=(const CPresenceManager&) = delete;

  // The process's instance, made on the first call with that pool.
  static std::shared_ptr<CPresenceManager> getPresenceManager(BrokerInterface* pool);

  ZTResult bind(const ZTString& token, const ZTString& domain);
  ZTResult unbind();
  // The stop's step: a bound manager unbinds (the broker's answer is waited for only briefly) and
  // the pool, which is going, is let go of, under one hold of the lock: a bind comes before it and
  // is undone, or comes after it and answers 2021 without reaching the pool.
  ZTResult unbindAndDetachPool();
  bool isBound();
  // 2021 for none, 2009 when registered already.
  ZTResult registerListener(const std::shared_ptr<IPresenceListener>& listener);
  ZTResult unregisterListener(const std::shared_ptr<IPresenceListener>& listener);

  void brokerTaskResponseEvent(const ZTString& method, const ZTContainer& reply) override;
  void brokerTaskFailedEvent(const ZTString& method, const ZTResult& result, const ZTContainer& reply) override;

  ZTResult handleRequest(const std::shared_ptr<comm::rpcapi::RpcRequest>& request,
                         std::shared_ptr<comm::rpcapi::RpcResponse>& response);
  ZTResult handleNameChange();

 private:
  class Handler;
  class NameListener;
  class StepEnd;
  ZTResult unbind_(bool atDestruction);
  ZTResult runAndWait_(const std::shared_ptr<BrokerTask>& task, int32_t waitMs, bool detachOnTimeout);

  BrokerInterface* pool_;
  PresenceServices services_;
  std::recursive_mutex lock_;  // "CPresenceManager::_lock"
  bool bound_ = false;
  bool responseOk_ = false;
  ZTResult lastFailure_{ZTError::eNoError};
  std::shared_ptr<comm::rpcapi::IRpcNeighbor> neighbor_;
  std::shared_ptr<comm::rpcapi::IRpcService> service_;
  std::shared_ptr<Handler> handler_;
  std::shared_ptr<NameListener> nameListener_;
  ZTString token_;
  ZTString domain_;
  ZTEvent brokerResponseEvent_{u"CPresenceManager::_brokerResponseEvent"};
  std::mutex listenersMutex_;  // "CPresenceManager::_listeners"
  std::vector<std::shared_ptr<IPresenceListener>> listeners_;
};
