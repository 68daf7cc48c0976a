// The rpc API's objects as other processes see them: a neighbour (one rpc connection), its clients
// and its service, and the callbacks the rpc layer makes into the process that implements them.
// All are identified remotable interfaces. The comm process serves its rpc adaptors through
// RpcApiObjects.h; a plug-in process holds the proxies of the binding headers beside this one.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/rpc/RpcCallRecords.h"
#include "processes/rpc/IRemotable.h"
#include "runtime/core/ZTString.h"

namespace comm::rpcapi {

using RpcRequest = ::comm::rpc::RpcCallRequest;
using RpcResponse = ::comm::rpc::RpcCallResponse;

// Answers the requests that arrive for a service made with it. An empty response or an error lets
// the service build the response from the result.
class IServiceHandler : public IIdentifiedRemotable {
 public:
  virtual ZTResult handleRequest(const std::shared_ptr<RpcRequest>& request, std::shared_ptr<RpcResponse>& response) = 0;
};

// Hears a neighbour's connection status changes (3: the neighbour is dead).
class IConnectionListener : public IIdentifiedRemotable {
 public:
  virtual ZTResult handleConnectionStatus(int32_t neighborId, int32_t status, const ZTResult& reason) = 0;
};

// Hears a service's name changes.
class IServiceEventListener : public IIdentifiedRemotable {
 public:
  virtual ZTResult handleNameChange(int32_t neighborId, const ZTString& name) = 0;
};

class IRpcService : public IIdentifiedRemotable {
 public:
  virtual ZTResult getName(ZTString& name) = 0;
  virtual ZTResult getNeighborId(int32_t& id) = 0;
  virtual ZTResult getState(int32_t& state) = 0;
  // 2002 for an empty listener; the service holds its listeners weakly.
  virtual ZTResult registerListener(const std::shared_ptr<IServiceEventListener>& listener) = 0;
  virtual ZTResult unregisterListener(const std::shared_ptr<IServiceEventListener>& listener) = 0;
};

class IRpcClient : public IIdentifiedRemotable {
 public:
  virtual ZTResult getId(int32_t& id) = 0;
  virtual ZTResult getNeighborId(int32_t& id) = 0;
  virtual ZTResult getState(int32_t& state) = 0;
  // Waits for the response, the request's time-out (2024) or a cancel (2028); only a completed call
  // fills the response.
  virtual ZTResult invoke(const std::shared_ptr<RpcRequest>& request, std::shared_ptr<RpcResponse>& response) = 0;
  virtual ZTResult cancel() = 0;
};

class IRpcNeighbor : public IIdentifiedRemotable {
 public:
  virtual ZTResult getId(int32_t& id) = 0;
  virtual ZTResult getState(int32_t& state) = 0;
  virtual ZTResult getCurrentStatus(int32_t& status) = 0;
  virtual ZTResult getStableStatus(int32_t& status) = 0;
  virtual ZTResult connect() = 0;
  virtual ZTResult disconnect() = 0;
  virtual ZTResult numClients(int32_t& count) = 0;
  virtual ZTResult getClient(int32_t clientId, std::shared_ptr<IRpcClient>& client) = 0;
  virtual ZTResult createClient(std::shared_ptr<IRpcClient>& client) = 0;
  virtual ZTResult removeClient(int32_t clientId) = 0;
  // 1001 or 1000.
  virtual ZTResult hasService() = 0;
  virtual ZTResult getService(std::shared_ptr<IRpcService>& service) = 0;
  virtual ZTResult createService(const std::shared_ptr<IServiceHandler>& handler,
                                 std::shared_ptr<IRpcService>& service) = 0;
  virtual ZTResult removeService() = 0;
  virtual ZTResult registerListener(const std::shared_ptr<IConnectionListener>& listener) = 0;
  virtual ZTResult unregisterListener(const std::shared_ptr<IConnectionListener>& listener) = 0;
};

}  // namespace comm::rpcapi
