#include <new>

#include "comm/logging/CommLog.h"
#include "runtime/sync/ZTMutex.h"
#include "session/rpc/RpcSessionAgent.h"

namespace comm::session::rpc {

template <class Call>
ZTResult AgentGate::through(Call&& call) {
  ZTGuard<ZTCriticalSection> gate(&gate_);
  if (!agent_) return ZTError::eEnd;
  AgentServicesScope scope(agent_->services());
  ZTGuard<ZTMutex> lock(&agent_->lock());
  ZTResult result = call(*agent_);
  return result.isError() ? result : ZTResult(ZTError::eNoError);
}

ZTResult AgentGate::shutdown() {
  std::shared_ptr<SessionAgent> agent;
  {
    ZTGuard<ZTCriticalSection> gate(&gate_);
    if (!agent_) return ZTError::eEnd;
    agent = std::move(agent_);
  }
  agent->shutdown();
  return ZTError::eNoError;
}

int64_t AgentGate::getSessionId() {
  ZTGuard<ZTCriticalSection> gate(&gate_);
  return agent_ ? agent_->sessionId() : -1;
}

int32_t AgentGate::getNeighborStatus(int32_t neighbourId, int32_t kind) {
  ZTGuard<ZTCriticalSection> gate(&gate_);
  if (!agent_) return RpcNeighborStatus::eDown;
  AgentServicesScope scope(agent_->services());
  ZTGuard<ZTMutex> lock(&agent_->lock());
  return agent_->getNeighborStatus(neighbourId, kind);
}

ZTResult AgentGate::associateNeighbor(const std::shared_ptr<NeighborAdaptor>& neighbor) {
  return through([&](SessionAgent& agent) { return agent.associateNeighbor(neighbor); });
}
ZTResult AgentGate::associateService(const std::shared_ptr<ServiceAdaptor>& service) {
  return through([&](SessionAgent& agent) { return agent.associateService(service); });
}
ZTResult AgentGate::dissociateNeighbor(int32_t neighbourId) {
  return through([&](SessionAgent& agent) { return agent.dissociateNeighbor(neighbourId); });
}
ZTResult AgentGate::dissociateClient(int32_t neighbourId, int32_t clientId) {
  return through([&](SessionAgent& agent) { return agent.dissociateClient(neighbourId, clientId); });
}
ZTResult AgentGate::dissociateService(int32_t neighbourId) {
  return through([&](SessionAgent& agent) { return agent.dissociateService(neighbourId); });
}
ZTResult AgentGate::connect(int32_t neighbourId) {
  return through([&](SessionAgent& agent) { return agent.connect(neighbourId); });
}
ZTResult AgentGate::disconnect(int32_t neighbourId) {
  return through([&](SessionAgent& agent) { return agent.disconnect(neighbourId); });
}
ZTResult AgentGate::idle(int32_t threshold, int32_t timeout) {
  return through([&](SessionAgent& agent) { return agent.idle(threshold, timeout); });
}
ZTResult AgentGate::postRequest(const std::shared_ptr<ClientAdaptor>& client,
                                const std::shared_ptr<RpcCallRequest>& request) {
  return through([&](SessionAgent& agent) { return agent.postRequest(client, request); });
}
ZTResult AgentGate::cancelRequest(int32_t neighbourId, int32_t clientId) {
  return through([&](SessionAgent& agent) { return agent.cancelRequest(neighbourId, clientId); });
}
ZTResult AgentGate::postResponse(const std::shared_ptr<RpcCallResponse>& response, const RequestRef& request) {
  return through([&](SessionAgent& agent) { return agent.postResponse(response, request); });
}

SessionAdaptor::SessionAdaptor(SessionContext context, uint8_t versionFlag)
    : context_(std::move(context)),
      versionFlag_(versionFlag),
      tag_(ZTString::formatFromString(u"rpc::SessionAdaptor::%I64d ", context_.sessionId)) {}

SessionAdaptor::~SessionAdaptor() { shutdown(); }

ZTResult SessionAdaptor::init(bool startThread) {
  ZTGuard<ZTCriticalSection> guard(&mutex_);
  if (state_ != eCreated) return ZTError::ePreconditionFailed;
  auto agent = std::make_shared<SessionAgent>(context_, versionFlag_);
  if (agent->init(startThread).isError()) {
    agent->shutdown();
    logging::logLevel(ZTLogLevel::eError, tag_, u"init: failed to create the underlying session implementation");
    return ZTError::eNotInitialized;
  }
  agent_ = agent;
  gate_ = std::make_shared<AgentGate>(agent);
  gate_->idle(idleThreshold_, idleTimeout_);
  state_ = eRunning;
  return ZTError::eNoError;
}

int32_t SessionAdaptor::getState() {
  ZTGuard<ZTCriticalSection> guard(&mutex_);
  return state_;
}

ZTResult SessionAdaptor::idle(int32_t threshold, int32_t timeout) {
  ZTGuard<ZTCriticalSection> guard(&mutex_);
  if (state_ != eRunning) return ZTError::ePreconditionFailed;
  idleThreshold_ = threshold;
  idleTimeout_ = timeout;
  ZTResult result = gate_->idle(threshold, timeout);
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, tag_,
                       u"idle: failed to set new idle parameters: threshold=%d, timeout=%d", threshold, timeout);
  return result;
}

size_t SessionAdaptor::numNeighbors() {
  ZTGuard<ZTCriticalSection> guard(&mutex_);
  return neighbors_.size();
}

ZTResult SessionAdaptor::getNeighbor(int32_t id, std::shared_ptr<NeighborAdaptor>& out) {
  ZTGuard<ZTCriticalSection> guard(&mutex_);
  if (state_ == eCreated) return ZTError::ePreconditionFailed;
  auto at = neighbors_.find(id);
  if (at == neighbors_.end()) return ZTError::eNotFound;
  out = at->second;
  return ZTError::eNoError;
}

ZTResult SessionAdaptor::createNeighbor(const MCSDefinition& definition, std::shared_ptr<NeighborAdaptor>& out) {
  ZTGuard<ZTCriticalSection> guard(&mutex_);
  if (state_ != eRunning) return ZTError::ePreconditionFailed;
  const int32_t id = ++neighbourCounter_;
  std::shared_ptr<NeighborAdaptor> neighbor(new (std::nothrow) NeighborAdaptor(id, definition, gate_));
  if (!neighbor) return ZTError::eNoMemory;
  ZTResult result = neighbor->init();
  if (result.isError()) {
    logging::logResult(result, ZTLogLevel::eError, tag_, u"createNeighbor: failed to initialize neighbor %d", id);
    return result;
  }
  neighbors_.emplace(id, neighbor);
  out = std::move(neighbor);
  return ZTError::eNoError;
}

ZTResult SessionAdaptor::removeNeighbor(int32_t id) {
  std::shared_ptr<NeighborAdaptor> neighbor;
  {
    ZTGuard<ZTCriticalSection> guard(&mutex_);
    if (state_ == eCreated) return ZTError::ePreconditionFailed;
    auto at = neighbors_.find(id);
    if (at == neighbors_.end()) return ZTError::eNotFound;
    neighbor = std::move(at->second);
    neighbors_.erase(at);
  }
  ZTResult result = neighbor->dissociate();
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, tag_,
                       u"removeNeighbor: failed to dissociate from neighbor %d cleanly", id);
  return result;
}

ZTResult SessionAdaptor::shutdown() {
  std::map<int32_t, std::shared_ptr<NeighborAdaptor>> neighbors;
  std::shared_ptr<AgentGate> gate;
  {
    ZTGuard<ZTCriticalSection> guard(&mutex_);
    if (state_ != eRunning) return ZTError::eNoError;
    logging::logLevel(ZTLogLevel::eInfo, tag_, u"shutdown: shutting-down session");
    neighbors.swap(neighbors_);
    gate = std::move(gate_);
    state_ = eShutDown;
  }
  ZTResult first(ZTError::eNoError);
  for (const auto& entry : neighbors) {
    ZTResult result = entry.second->dissociate();
    if (result.isError() && !first.isError()) first = result;
  }
  if (gate) gate->shutdown();
  agent_.reset();
  if (first.isError()) logging::logResult(first, ZTLogLevel::eError, tag_, u"shutdown: failed to shutdown cleanly");
  return first;
}

}  // namespace comm::session::rpc
