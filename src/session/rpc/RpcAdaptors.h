// The objects the rest of the comm process holds for an rpc session: a neighbour (one server
// connection), the service this process offers that neighbour, and the clients through which it
// calls the neighbour. They reach the session only through the agent gate and receive connection
// updates, name changes, requests and responses on their own delivery stream, one at a time.
//
// Size limits, for requests in the client and responses in the service (parameter block plus
// binary block): above 196,608 bytes a warning, above 262,144 the message is dropped with 2011.
// Lock order: a parent's mutex is let go before a child is dissociated; listener calls are made
// without the adaptor's own mutex.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "comm/logging/LogTag.h"
#include "runtime/sync/ZTCondition.h"
#include "runtime/sync/ZTCriticalSection.h"
#include "session/rpc/RpcConvert.h"
#include "session/rpc/RpcEngine.h"
#include "session/rpc/RpcNeighbor.h"

namespace comm::session::rpc {

inline constexpr uint32_t kSoftSizeLimit = 0x30000;
inline constexpr uint32_t kHardSizeLimit = 0x40000;

class NeighborAdaptor;
class ServiceAdaptor;
class ClientAdaptor;

// The request a service answers: the message it came in and the channel it came on.
struct RequestRef {
  routing::rpc::ChannelName channel;
  std::shared_ptr<RpcRequestMessage> message;
};

class IAgentGate {
 public:
  virtual ~IAgentGate() = default;
  virtual int64_t getSessionId() = 0;
  // kind 0 current, 1 stable; 3 without an agent.
  virtual int32_t getNeighborStatus(int32_t neighbourId, int32_t kind) = 0;
  virtual ZTResult associateNeighbor(const std::shared_ptr<NeighborAdaptor>& neighbor) = 0;
  virtual ZTResult associateService(const std::shared_ptr<ServiceAdaptor>& service) = 0;
  virtual ZTResult dissociateNeighbor(int32_t neighbourId) = 0;
  virtual ZTResult dissociateClient(int32_t neighbourId, int32_t clientId) = 0;
  virtual ZTResult dissociateService(int32_t neighbourId) = 0;
  virtual ZTResult connect(int32_t neighbourId) = 0;
  virtual ZTResult disconnect(int32_t neighbourId) = 0;
  virtual ZTResult idle(int32_t threshold, int32_t timeout) = 0;
  virtual ZTResult postRequest(const std::shared_ptr<ClientAdaptor>& client,
                               const std::shared_ptr<RpcCallRequest>& request) = 0;
  virtual ZTResult cancelRequest(int32_t neighbourId, int32_t clientId) = 0;
  virtual ZTResult postResponse(const std::shared_ptr<RpcCallResponse>& response, const RequestRef& request) = 0;
};

class IRpcNeighborListener {
 public:
  virtual ~IRpcNeighborListener() = default;
  virtual ZTResult connectionStatusEvent(int32_t neighbourId, int32_t status, const ZTResult& result) = 0;
};

class IServiceHandler {
 public:
  virtual ~IServiceHandler() = default;
  virtual ZTResult handleRequest(const RpcCallRequest& request, std::shared_ptr<RpcCallResponse>& response) = 0;
};

class IServiceEventListener {
 public:
  virtual ~IServiceEventListener() = default;
  virtual void handleNameChange(int32_t neighbourId, const ZTString& name) = 0;
};

// 2011 over the hard limit (logged), a warning over the soft one.
ZTResult checkSizeLimits(uint32_t size, const logging::ILogPrefix& tag, const ZTString& service, const ZTString& method,
                         bool response);

class ClientAdaptor : public std::enable_shared_from_this<ClientAdaptor> {
 public:
  enum State : int32_t { eCreated = 0, eReady = 1, eWaiting = 2, eDead = 3, eDissociated = 4 };
  enum Reason : int32_t { eDelivered = 0, eTimedOut = 1, eCancelled = 2, eEnded = 3, ePending = 4 };

  ClientAdaptor(int32_t clientId, int32_t neighbourId, std::shared_ptr<IAgentGate> gate);
  ZTResult init();
  int32_t getId() const { return clientId_; }
  int32_t getNeighborId() const { return neighbourId_; }
  int32_t getState();
  // Blocks for the request's time-out; the response's status folded to 2000 in the 8000 domain.
  ZTResult invoke(const std::shared_ptr<RpcCallRequest>& request, std::shared_ptr<RpcCallResponse>& response);
  ZTResult cancel();
  ZTResult dissociate();
  int32_t getStreamId() const { return streamId_; }
  void setStreamId(int32_t id) { streamId_ = id; }
  // 2019 unless waiting.
  ZTResult deliverResponse(const std::shared_ptr<RpcCallResponse>& response);
  // The neighbour died: the wait ends with 2014 and the client is dead.
  void markDead();
  void endWait(Reason reason);

 private:
  void endWaitLocked(Reason reason);

  int32_t clientId_;
  int32_t neighbourId_;
  std::shared_ptr<IAgentGate> gate_;
  int32_t state_ = eCreated;
  int32_t streamId_ = 0;
  std::shared_ptr<RpcCallResponse> slot_;
  Reason reason_ = ePending;
  ZTCriticalSection mutex_;
  ZTCondition condition_;
  logging::SimpleTag tag_;
};

class ServiceAdaptor : public std::enable_shared_from_this<ServiceAdaptor> {
 public:
  ServiceAdaptor(int32_t neighbourId, std::weak_ptr<IServiceHandler> handler, std::shared_ptr<IAgentGate> gate);
  ZTResult init();
  int32_t getNeighborId() const { return neighbourId_; }
  int32_t getState();
  ZTString getName();
  ZTResult registerListener(const std::shared_ptr<IServiceEventListener>& listener);
  ZTResult unregisterListener(const std::shared_ptr<IServiceEventListener>& listener);
  ZTResult dissociate();
  int32_t getStreamId() const { return streamId_; }
  void setStreamId(int32_t id) { streamId_ = id; }
  ZTResult handleRequest(const std::shared_ptr<RpcCallRequest>& request, const RequestRef& ref);
  ZTResult handleNameChange(const ZTString& name);

 private:
  int32_t neighbourId_;
  std::weak_ptr<IServiceHandler> handler_;
  std::shared_ptr<IAgentGate> gate_;
  int32_t state_ = 0;
  int32_t streamId_ = 0;
  ZTString name_;
  std::vector<std::weak_ptr<IServiceEventListener>> listeners_;
  ZTCriticalSection mutex_;
  ZTCriticalSection listenerMutex_;
  logging::SimpleTag tag_;
};

class NeighborAdaptor : public std::enable_shared_from_this<NeighborAdaptor> {
 public:
  enum State : int32_t { eCreated = 0, eRegistered = 1, eActive = 2, eDead = 3, eDissociated = 4 };

  NeighborAdaptor(int32_t neighbourId, const MCSDefinition& definition, std::shared_ptr<IAgentGate> gate);
  ZTResult init();
  int32_t getId() const { return neighbourId_; }
  int32_t getState();
  int32_t getCurrentStatus();
  int32_t getStableStatus();
  ZTResult connect();
  ZTResult disconnect();
  size_t numClients();
  ZTResult getClient(int32_t id, std::shared_ptr<ClientAdaptor>& out);
  ZTResult createClient(std::shared_ptr<ClientAdaptor>& out);
  ZTResult removeClient(int32_t id);
  bool hasService();
  ZTResult getService(std::shared_ptr<ServiceAdaptor>& out);
  ZTResult createService(const std::shared_ptr<IServiceHandler>& handler, std::shared_ptr<ServiceAdaptor>& out);
  ZTResult removeService();
  ZTResult registerListener(const std::shared_ptr<IRpcNeighborListener>& listener);
  ZTResult unregisterListener(const std::shared_ptr<IRpcNeighborListener>& listener);
  ZTResult dissociate();
  const MCSDefinition& getServerDefinition() const { return definition_; }
  int32_t getStreamId() const { return streamId_; }
  void setStreamId(int32_t id) { streamId_ = id; }
  // 2029 for a repeated status.
  ZTResult handleConnectionStatus(int32_t status, const ZTResult& result);

 private:
  int32_t neighbourId_;
  MCSDefinition definition_;
  std::shared_ptr<IAgentGate> gate_;
  int32_t state_ = eCreated;
  int32_t status_ = RpcNeighborStatus::eTrying;
  std::map<int32_t, std::shared_ptr<ClientAdaptor>> clients_;
  int32_t clientCounter_ = 0;
  std::shared_ptr<ServiceAdaptor> service_;
  int32_t streamId_ = 0;
  std::vector<std::weak_ptr<IRpcNeighborListener>> listeners_;
  ZTCriticalSection mutex_;
  ZTCriticalSection listenerMutex_;
  logging::SimpleTag tag_;
};

// Entries whose object is gone, and `drop` itself, leave the list.
template <class T>
void pruneListeners(std::vector<std::weak_ptr<T>>& list, const std::shared_ptr<T>& drop) {
  std::erase_if(list, [&drop](const std::weak_ptr<T>& entry) {
    std::shared_ptr<T> live = entry.lock();
    return !live || live == drop;
  });
}

}  // namespace comm::session::rpc
