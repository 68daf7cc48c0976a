// AgentServices: what an rpc session agent runs its session on, in place of a loop of its own:
// the agent's service factory built from "rpcapi" configuration and statistics trees (message
// queue, scheduling service with the io schedule over a descriptor monitor of its own, session
// table) and the io factory that makes the neighbours' io stacks over that schedule. The agent
// thread binds it (current service factory and session agent of the thread) and runs its
// scheduling service; the gate binds it for every call.
//
// The socket provider is the network layer's by default; tests hand in one of their own.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/config/TreeBuilder.h"
#include "comm/io/JSocketAdapter.h"
#include "comm/io/stack/IoStack.h"
#include "comm/mcapi/ISessionAgent.h"
#include "session/mcast/ConnectRequest.h"
#include "session/service/IServiceFactory.h"

namespace comm::io {
class IoFactory;
namespace schedule {
class DescriptorMonitor;
}
}  // namespace comm::io

namespace comm::session::service {
class ServiceFactory;
}

namespace comm::session::rpc {

class AgentServices : public ::comm::ISessionAgent {
 public:
  // Null providers: the network layer's. `secure`: connections whose connect request asks for it
  // get the crypto handler on their io stack (and init needs the trusted certificates). The trees
  // are named `treeName` ("rpcapi" for rpc sessions, "mcapi" for multicast sessions).
  explicit AgentServices(io::SocketProviderFactory providers = nullptr, bool secure = true,
                         const char16_t* treeName = u"rpcapi");
  ~AgentServices() override;
  AgentServices(const AgentServices&) = delete;
  AgentServices& operator=(const AgentServices&) = delete;

  // The trees, the service factory, the io factory; stops at the first failure.
  ZTResult init();
  // init's steps one by one, in this order, for callers that report each on its own.
  ZTResult initConfiguration();
  ZTResult initStatistics();
  ZTResult initServices();
  ZTResult initIo();
  // Whether the trees bound every record the service factory and the io factory need.
  bool recordsBound() const;
  service::IServiceFactory* factory() const;
  // The records the scheduling service reads (idle wait, budget), filled by init.
  const config::AgentConfigHolder& configs() const { return configs_; }
  bool secure() const { return secure_; }
  ZTResult makeIoStack(const mcast::MCSDefinition& definition, int32_t hostIndex, bool secure,
                       std::shared_ptr<io::stack::IoStack>& out);
  // One pass of the scheduling service (io, dispatch, timed tasks).
  ZTResult runOnce();
  ::comm::queue::QueueDispatcher* queueDispatcher() override;
  ::comm::schedule::SchedulingService* schedulingService() override;

 private:
  io::SocketProviderFactory providers_;
  bool secure_;
  const char16_t* treeName_;
  std::unique_ptr<config::TreeNode> configRoot_;
  std::unique_ptr<config::TreeNode> statsRoot_;
  config::AgentConfigHolder configs_;
  config::AgentStatsHolder stats_;
  std::shared_ptr<io::schedule::DescriptorMonitor> monitor_;
  std::shared_ptr<::comm::schedule::ISchedule> ioSchedule_;
  std::unique_ptr<service::ServiceFactory> factory_;
  std::unique_ptr<io::stack::IoStackRegistry> registry_;
  std::unique_ptr<io::IoFactory> io_;
};

// Makes the services the thread's for a scope (service factory and session agent) and restores
// what was there. Null services: nothing changes.
class AgentServicesScope {
 public:
  explicit AgentServicesScope(AgentServices* services);
  ~AgentServicesScope();
  AgentServicesScope(const AgentServicesScope&) = delete;
  AgentServicesScope& operator=(const AgentServicesScope&) = delete;

 private:
  bool bound_;
  service::IServiceFactory* previousFactory_;
  ::comm::ISessionAgent* previousAgent_;
};

}  // namespace comm::session::rpc
