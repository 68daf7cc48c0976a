// What the session API's tests share: a socket provider that connects to 127.0.0.1 at once, the
// session options over it, comm parameters naming loopback servers, and a clock a test moves.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "comm/io/JSocketAdapter.h"
#include "comm/schedule/SchedulingService.h"
#include "comm/schedule/timed/ITimedTask.h"
#include "net/socket/JSocket.h"
#include "pal/clock/PalClock.h"
#include "pal/net/PalSocket.h"
#include "runtime/containers/ZTContainer.h"
#include "session/mcapi/MSession.h"
#include "session/service/IServiceFactory.h"

namespace mcapitest {

// Connects on the agent thread in a later pass of its scheduling service, as the network
// layer's providers answer from a pass of their own (never inside the connect call).
class LoopbackProvider : public comm::io::ISocketProvider {
 public:
  explicit LoopbackProvider(uint16_t port) : port_(port) {}
  ZTResult connect(comm::dodiv::JScheduler*, int32_t, int32_t, int32_t,
                   std::shared_ptr<comm::io::IConnectCallback> callback, std::shared_ptr<comm::io::IConnectAttempt>&,
                   int32_t) override {
    auto* factory = comm::session::service::currentServiceFactory();
    auto* scheduling = factory ? factory->schedulingService() : nullptr;
    if (!scheduling) return ZTError::eNotInitialized;
    auto action = std::make_shared<Deliver>(port_, std::move(callback));
    std::shared_ptr<comm::schedule::timed::ITimedTask> task;
    ZTResult r = comm::schedule::timed::createTimedTask(action, 0, task);
    return r.isError() ? r : scheduling->schedule(task);
  }

 private:
  class Deliver : public comm::schedule::timed::ITimedTask::IAction {
   public:
    Deliver(uint16_t port, std::shared_ptr<comm::io::IConnectCallback> callback)
        : port_(port), callback_(std::move(callback)) {}
    int32_t actionType() const override { return comm::schedule::timed::ActionType::eGeneric; }
    ZTResult execute() override {
      connectNow(port_, *callback_);
      return ZTError::eNoError;
    }

   private:
    uint16_t port_;
    std::shared_ptr<comm::io::IConnectCallback> callback_;
  };

  static void connectNow(uint16_t port, comm::io::IConnectCallback& callback) {
    uint32_t loopback = 0;
    pal::net::parseDottedQuad("127.0.0.1", loopback);
    auto socket = std::make_shared<comm::dodiv::JSocket>();
    if (socket->create(true).isError() || socket->connect(loopback, port, 2000).isError()) {
      callback.onFailed(ZTError::eIOError);
    } else {
      socket->setOption(comm::dodiv::JSocketOption::eNoDelay, 1);
      callback.onConnected(socket);
    }
  }

  uint16_t port_;
};

// Plain connections to 127.0.0.1 at the definition's first port.
inline comm::mcapi::MSessionOptions loopbackOptions() {
  comm::mcapi::MSessionOptions options;
  options.agent.secure = false;
  options.agent.providers = [](const comm::io::AdapterParams& params, std::shared_ptr<comm::io::ISocketProvider>& out) {
    const int32_t port = params.definition.ports.empty() ? 0 : params.definition.ports.front();
    out = std::make_shared<LoopbackProvider>(static_cast<uint16_t>(port));
    return ZTResult(ZTError::eNoError);
  };
  return options;
}

struct ServerEntry {
  int32_t id = 0;
  int32_t port = 0;
  const char16_t* role = nullptr;  // none: no "lbRole"
};

inline ZTContainer serverEntry(const ServerEntry& entry) {
  ZTContainer pair;
  pair.setString(u"isp", u"default");
  pair.setString(u"ip", u"127.0.0.1");
  ZTContainer server;
  server.setInt32(u"participantID", entry.id);
  server.setContainerArray(u"ipIspList", std::vector<ZTContainer>{pair});
  server.setInt32Array(u"ports", {entry.port});
  if (entry.role) server.setString(u"lbRole", entry.role);
  return server;
}

inline ZTContainer commParams(const std::vector<ServerEntry>& servers) {
  std::vector<ZTContainer> list;
  for (const ServerEntry& s : servers) list.push_back(serverEntry(s));
  ZTContainer session;
  session.setStringArray(u"ispOrder", {u"default"});
  session.setContainer(u"ffoParams", ZTContainer());
  ZTContainer params;
  params.setContainer(u"sessionParams", session);
  params.setContainerArray(u"mcsList", list);
  return params;
}

// A listener on 127.0.0.1 that takes connections into its backlog and never answers: a join to
// it waits.
class SilentServer {
 public:
  SilentServer() {
    uint32_t loopback = 0;
    pal::net::parseDottedQuad("127.0.0.1", loopback);
    socket_ = pal::net::listenTcp(loopback, 0, 16);
    uint32_t address = 0;
    if (socket_ != pal::net::kInvalidSocket) pal::net::localName(socket_, address, port_);
  }
  ~SilentServer() {
    if (socket_ != pal::net::kInvalidSocket) pal::net::closeSocket(socket_);
  }
  int32_t port() const { return port_; }

 private:
  int32_t socket_ = pal::net::kInvalidSocket;
  uint16_t port_ = 0;
};

// A monotonic clock that a test moves while another thread reads it.
class SteppedClock : public pal::Clock {
 public:
  uint64_t monotonicMicros() override { return micros_.load(); }
  uint64_t systemFileTime() override { return pal::kFileTimeUnixEpoch + micros_.load() * 10; }
  void advanceMillis(uint64_t ms) { micros_ += ms * 1000; }

 private:
  std::atomic<uint64_t> micros_{1000000};
};

}  // namespace mcapitest
