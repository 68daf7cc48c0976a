// What the multicast end-to-end tests share: a socket provider that connects to the stand-in on
// 127.0.0.1 when the test's loop says so, and a session agent whose scheduling service runs on the
// test's thread.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/io/JSocketAdapter.h"
#include "comm/mcapi/ISessionAgent.h"
#include "comm/queue/QueueMgr.h"
#include "comm/schedule/SchedulingService.h"
#include "net/socket/JSocket.h"
#include "pal/net/PalSocket.h"
#include "session/service/SessionTable.h"

namespace mcastloop {

// Connects to 127.0.0.1 on the given port when the loop delivers, as the network layer's provider
// calls back from its own pass.
class LoopbackProvider : public comm::io::ISocketProvider {
 public:
  explicit LoopbackProvider(uint16_t port) : port_(port) {}
  ZTResult connect(comm::dodiv::JScheduler*, int32_t, int32_t, int32_t,
                   std::shared_ptr<comm::io::IConnectCallback> callback, std::shared_ptr<comm::io::IConnectAttempt>&,
                   int32_t) override {
    callback_ = std::move(callback);
    return ZTError::eNoError;
  }
  // True once a waiting connect was delivered.
  bool deliver() {
    if (!callback_) return false;
    auto callback = std::move(callback_);
    uint32_t loopback = 0;
    pal::net::parseDottedQuad("127.0.0.1", loopback);
    auto socket = std::make_shared<comm::dodiv::JSocket>();
    if (socket->create(true).isError() || socket->connect(loopback, port_, 2000).isError()) {
      callback->onFailed(ZTError::eIOError);
    } else {
      socket->setOption(comm::dodiv::JSocketOption::eNoDelay, 1);
      callback->onConnected(socket);
    }
    return true;
  }

 private:
  uint16_t port_;
  std::shared_ptr<comm::io::IConnectCallback> callback_;
};

// A session agent whose scheduling service runs the io schedule, the dispatch and the timed tasks
// on the process clock, with a session table of its own. `thisThread` makes it the calling
// thread's agent for its lifetime; a test running several agents on one thread switches itself.
class LoopAgent : public comm::ISessionAgent, public comm::session::service::IServiceFactory {
 public:
  explicit LoopAgent(std::shared_ptr<comm::schedule::ISchedule> io, bool thisThread = true) : thisThread_(thisThread) {
    comm::schedule::SchedulingConfig config;
    config.service = std::make_shared<comm::config::SchedulingServiceConfig>();
    config.scheduler = std::make_shared<comm::config::SchedulerConfig>();
    config.scheduler->idle = 0;
    manager_.createDispatcher(0, false, dispatcher_);
    service = std::make_unique<comm::schedule::SchedulingService>(
        config, comm::schedule::SchedulingStats::makeDefault(), dispatcher_, nullptr,
        [io](const comm::schedule::SchedulingStats&, std::shared_ptr<comm::schedule::ISchedule>& out) {
          out = io;
          return ZTResult(ZTError::eNoError);
        });
    ready = !service->init().isError();
    if (thisThread_) comm::setThreadSessionAgent(this);
  }
  ~LoopAgent() override {
    if (thisThread_) comm::setThreadSessionAgent(nullptr);
  }
  comm::queue::QueueDispatcher* queueDispatcher() override { return dispatcher_.get(); }
  comm::schedule::SchedulingService* schedulingService() override { return service.get(); }
  comm::session::service::ISessionTable* sessionTable() override { return &table; }

  std::unique_ptr<comm::schedule::SchedulingService> service;
  comm::session::service::SessionTable table;
  bool ready = false;

 private:
  bool thisThread_;
  comm::queue::QueueMgr manager_;
  std::shared_ptr<comm::queue::QueueDispatcher> dispatcher_;
};

}  // namespace mcastloop
