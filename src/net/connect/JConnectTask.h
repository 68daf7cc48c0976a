// Connect attempts to a server: JConnectTask for one address, JMultiConnectTask for several, which
// starts the addresses one after the other while the earlier ones go on trying: the first at once,
// the second at the fourth tick of a 1 s timer, each further one a tick later. A multi-address
// attempt never reports failure sooner than 5 s after its start, and only two of them connect at
// a time (the core's connect semaphore); the others wait for a permit.
//
// The owner hears exactly once: connected (the address's index and what the spec said) or failed
// (4002 when every address failed, 2024 at the time-out). On the scheduler's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "net/connect/JConnectionTask.h"
#include "net/sched/JSchedulerDriver.h"
#include "net/sched/JTimerTask.h"
#include "net/spec/JSemaphore.h"

namespace comm::dodiv {

struct JConnectedRecord {
  int32_t method = 0;
  int32_t proxyKind = 0;
  uint32_t proxyAddress = 0;
  uint16_t proxyPort = 0;
  int32_t source = 0;
  std::shared_ptr<JSocket> socket;
};

class JConnectOwner {
 public:
  virtual ~JConnectOwner() = default;
  virtual void onConnectSucceeded(uint32_t index, const JConnectedRecord& record) = 0;
  virtual void onConnectFailed(const ZTResult& result) = 0;
};

class JConnectTaskBase : public JDeadlineTask, public JConnectionTaskListener {
 public:
  JConnectTaskBase(const JConnectCore& core, JConnectOwner* owner) : core_(core), owner_(owner) {}
  void setSpec(std::shared_ptr<ConnSpec> spec) { spec_ = std::move(spec); }
  // The addresses (network order); the first has `baseIndex` in the owner's numbering.
  void setAddresses(std::vector<uint32_t> addresses, uint32_t baseIndex = 0) {
    addresses_ = std::move(addresses);
    baseIndex_ = baseIndex;
  }
  void setLog(bool log, const ZTString& prefix) {
    log_ = log;
    prefix_ = prefix;
  }
  void setServerId(std::shared_ptr<ZTMemBlock> serverId) { serverId_ = std::move(serverId); }
  // ping: each connection ends with the JEDI ping; plain: without TLS.
  void setConnectOptions(bool ping, bool plain) {
    ping_ = ping;
    plain_ = plain;
  }
  // Datagram sockets in place of stream sockets.
  void setDatagram(bool datagram) { datagram_ = datagram; }
  bool finished() const { return finished_; }

 protected:
  std::unique_ptr<JConnectionTask> makeTask(uint32_t address, uint32_t index);
  void reportConnected(JConnectionTask& task, const std::shared_ptr<JSocket>& socket);
  void reportFailed(const ZTResult& result);

  const JConnectCore& core_;
  JConnectOwner* owner_;
  ZTString prefix_;
  bool log_ = true;
  bool ping_ = false;
  bool plain_ = false;
  bool datagram_ = false;
  bool connecting_ = false;
  bool finished_ = false;
  std::shared_ptr<ConnSpec> spec_;
  std::vector<uint32_t> addresses_;
  uint32_t baseIndex_ = 0;
  std::shared_ptr<ZTMemBlock> serverId_;
};

class JConnectTask : public JConnectTaskBase {
 public:
  using JConnectTaskBase::JConnectTaskBase;
  ~JConnectTask() override { stop(); }
  void start(JSchedulerDriver& driver, int32_t timeoutMs);
  void stop();

  void onTimeout() override;
  void onConnectionConnected(JConnectionTask& task, const std::shared_ptr<JSocket>& socket) override;
  void onConnectionFailed(JConnectionTask& task, const ZTResult& result) override;
  void onConnectionTimedOut(JConnectionTask& task) override;

 private:
  std::unique_ptr<JConnectionTask> task_;
};

class JMultiConnectTask : public JConnectTaskBase {
 public:
  static constexpr int32_t kTickMs = 1000;
  static constexpr int32_t kMinimumWaitMs = 5000;
  // The tick from which on every tick starts the next address.
  static constexpr uint32_t kFirstStartingTick = 4;

  using JConnectTaskBase::JConnectTaskBase;
  ~JMultiConnectTask() override { stop(); }
  void start(JSchedulerDriver& driver, int32_t timeoutMs);
  void stop();
  uint32_t started() const { return started_; }

  void onTimeout() override;
  void onConnectionConnected(JConnectionTask& task, const std::shared_ptr<JSocket>& socket) override;
  void onConnectionFailed(JConnectionTask& task, const ZTResult& result) override;
  void onConnectionTimedOut(JConnectionTask& task) override;

 private:
  // A timer of the attempt's own that calls back into it.
  class Timer : public JTimerTask {
   public:
    Timer(JMultiConnectTask& owner, void (JMultiConnectTask::*fired)()) : owner_(owner), fired_(fired) {}
    void onTimeout() override { (owner_.*fired_)(); }

   private:
    JMultiConnectTask& owner_;
    void (JMultiConnectTask::*fired_)();
  };

  void begin();
  void startNext();
  void onTick();
  void onMinimumWait();
  void finishFailed();

  JSchedulerDriver* driver_ = nullptr;
  uint32_t started_ = 0;
  uint32_t outstanding_ = 0;
  uint32_t ticks_ = 0;
  bool minimumWaitPassed_ = false;
  bool allFailed_ = false;
  Timer tick_{*this, &JMultiConnectTask::onTick};
  Timer minimumWait_{*this, &JMultiConnectTask::onMinimumWait};
  std::unique_ptr<JSemaphorePermit> permit_;
  std::vector<std::unique_ptr<JConnectionTask>> tasks_;
};

}  // namespace comm::dodiv
