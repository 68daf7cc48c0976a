// AdaptorAgent: the tables that route what an rpc session hands out back to the adaptor it is
// for: incoming requests to the service of their neighbour, responses to the client that posted
// the request, connection updates and service names to the neighbour and its service. Every
// registered neighbour, service and client has a delivery stream of its own (a worker thread
// "DeliveryStream(%d)"), so callbacks to one adaptor arrive in order and never concurrently,
// while different adaptors are served in parallel; deliveries never run on the agent thread.
//
// One critical section over all tables; taken after the agent's lock. A removed stream is asked
// to stop at once but joined only by joinRetired, which the agent calls without its lock: the
// stream may be running a task that waits at the gate for the very caller that removed it.
// joinRetired joins only streams whose thread has ended: the agent thread calls it every round,
// and a stream still finishing its last delivery (a caller's callback, or just not yet scheduled
// on a loaded machine) must not hold up the requests and answers of everyone else.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "comm/logging/LogTag.h"
#include "runtime/threads/ZTWorkerThread.h"
#include "session/rpc/RpcAdaptors.h"

namespace comm::session::rpc {

class AdaptorAgent {
 public:
  explicit AdaptorAgent(int64_t sessionId);
  ~AdaptorAgent();
  AdaptorAgent(const AdaptorAgent&) = delete;
  AdaptorAgent& operator=(const AdaptorAgent&) = delete;

  ZTResult init() { return ZTError::eNoError; }
  // Empties every table and stops and joins every stream.
  ZTResult shutdown();

  // 2002 null, 2009 for a neighbour id already registered; the adaptor is told its new stream.
  ZTResult registerNeighbor(const std::shared_ptr<NeighborAdaptor>& neighbor);
  ZTResult registerService(const std::shared_ptr<ServiceAdaptor>& service);
  // Removes the entry and retires its stream; nothing for an unknown id.
  void unregisterNeighbor(int32_t neighbourId);
  void unregisterService(int32_t neighbourId);
  // The client's pending request; a client seen for the first time gets a stream of its own.
  ZTResult registerRequest(const std::shared_ptr<ClientAdaptor>& client, int32_t requestId,
                           const std::shared_ptr<RpcCallRequest>& request);
  // Removes the client's pending entry and retires its stream.
  void unregisterClient(int32_t neighbourId, int32_t clientId);
  // Removes the client's pending entry: its request id, 0 when there was none.
  int32_t takeRequest(int32_t neighbourId, int32_t clientId);

  // A "RequestDelivery" to the channel's neighbour's service; 2002 null, 2000 (debug line) when
  // that neighbour has no service.
  ZTResult deliverRequest(const std::shared_ptr<RpcCallRequest>& request, const RequestRef& ref);
  // A "ResponseDelivery" to the client that posted `requestId`; 2002 null, 2000 (debug line)
  // when no client waits for that id.
  ZTResult deliverResponse(int32_t requestId, const std::shared_ptr<RpcCallResponse>& response);
  ZTResult deliverConnectionStatus(const std::shared_ptr<NeighborAdaptor>& neighbor, int32_t status, int32_t result);
  ZTResult deliverServiceName(const std::shared_ptr<ServiceAdaptor>& service, const ZTString& name);
  // Every registered neighbour with its service (null when it has none).
  std::vector<std::pair<std::shared_ptr<NeighborAdaptor>, std::shared_ptr<ServiceAdaptor>>> neighbors();

  // Joins the removed streams whose thread has ended and keeps the others for a later call; never
  // waits for a stream. Never under the agent's lock.
  void joinRetired();
  size_t streamCount();
  // Removed streams not joined yet.
  size_t retiredCount();
  size_t pendingCount();

 private:
  struct PendingCall {
    std::weak_ptr<ClientAdaptor> client;
    int32_t requestId = 0;
    std::shared_ptr<RpcCallRequest> request;
  };
  static uint64_t callKey(int32_t clientId, int32_t neighbourId) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(clientId)) << 32) | static_cast<uint32_t>(neighbourId);
  }
  // Under tables_: 2009 for an id in use, 2022 when the worker cannot be made, else its start.
  ZTResult createStream(int32_t& id);
  void removeStream(int32_t id);
  // Waits for every removed stream to end and joins it.
  void joinAllRetired();
  // 2008 for an unknown stream.
  ZTResult deliverTask(int32_t streamId, std::shared_ptr<ZTTask> task);

  ZTCriticalSection tables_;
  std::map<int32_t, std::unique_ptr<ZTWorkerThread>> streams_;
  std::vector<std::unique_ptr<ZTWorkerThread>> retired_;
  int32_t streamCounter_ = 0;
  std::map<int32_t, std::weak_ptr<NeighborAdaptor>> neighbors_;
  std::map<int32_t, std::weak_ptr<ServiceAdaptor>> services_;
  std::map<uint64_t, PendingCall> calls_;
  std::map<uint64_t, int32_t> clientStreams_;
  std::map<int32_t, uint64_t> requestIndex_;
  logging::SimpleTag tag_;
};

}  // namespace comm::session::rpc
