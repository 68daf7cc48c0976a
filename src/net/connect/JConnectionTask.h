// One connection through one spec to one address: makes the socket, has the spec's stages added
// and runs them under one time-out. Reports exactly one of connected (with the socket), failed,
// cancelled or timed out per start; on the scheduler's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "net/connect/JStageBuilder.h"
#include "net/stage/JStageSequence.h"

namespace comm::dodiv {

class JConnectionTask;

class JConnectionTaskListener {
 public:
  virtual ~JConnectionTaskListener() = default;
  virtual void onConnectionConnected(JConnectionTask& task, const std::shared_ptr<JSocket>& socket) = 0;
  virtual void onConnectionFailed(JConnectionTask& task, const ZTResult& result) = 0;
  virtual void onConnectionCancelled(JConnectionTask&) {}
  virtual void onConnectionTimedOut(JConnectionTask& task) = 0;
};

// Times a ping stage: the milliseconds from its start to its success go to the sink.
class JPingTimingWrapper : public JStageWrapper {
 public:
  using Sink = std::function<void(int32_t kind, int64_t elapsedMs)>;
  JPingTimingWrapper(std::shared_ptr<JStage> inner, Sink sink) : JStageWrapper(std::move(inner)), sink_(std::move(sink)) {}
  void onStageStarted() override;
  void onStageSucceeded() override;
  void onStageFailed(ZTResult result) override { notifyFailed(result); }
  void onStageTimedOut() override { notifyTimedOut(); }

 private:
  Sink sink_;
  int64_t startedMs_ = 0;
};

class JConnectionTask : public JStageSequenceOwner {
 public:
  // Adds the spec's stages; the default is addSpecStages with the core's authenticator.
  using StageSource = std::function<ZTResult(JStageBuilder& builder, const JAttemptContext& context)>;
  static constexpr int32_t kPingSample = 1;

  JConnectionTask(const JConnectCore& core, JConnectionTaskListener* listener) : core_(core), listener_(listener) {}
  ~JConnectionTask() override;

  void setTarget(uint32_t address, uint32_t index) {
    address_ = address;
    index_ = index;
  }
  void setPing(bool ping) { ping_ = ping; }
  void setForcePlain(bool plain) { forcePlain_ = plain; }
  // The core's datagram socket in place of its stream socket.
  void setDatagram(bool datagram) { datagram_ = datagram; }
  void setLog(bool log, const ZTString& prefix) {
    log_ = log;
    prefix_ = prefix;
  }
  // With `verified`: set when a pinged connection succeeded.
  void setSpec(std::shared_ptr<ConnSpec> spec, std::shared_ptr<bool> verified = nullptr) {
    spec_ = std::move(spec);
    verified_ = std::move(verified);
  }
  void setServerId(std::shared_ptr<ZTMemBlock> serverId) { serverId_ = std::move(serverId); }
  // The ping stages' times (kind 1 samples, milliseconds) are appended here.
  void setPingTimes(std::vector<uint32_t>* times) { pingTimes_ = times; }
  void setStageSource(StageSource source) { source_ = std::move(source); }

  void start(JScheduler& scheduler, int32_t timeoutMs);
  void cancel();

  uint32_t address() const { return address_; }
  uint32_t index() const { return index_; }
  const std::shared_ptr<ConnSpec>& spec() const { return spec_; }
  const std::shared_ptr<JSocket>& socket() const { return socket_; }

  void onSequenceSucceeded() override;
  void onSequenceFailed(const ZTResult& result) override;
  void onSequenceCancelled() override;
  void onSequenceTimedOut() override;

 private:
  void closeSocket();
  void onPingSample(int32_t kind, int64_t elapsedMs);

  const JConnectCore& core_;
  JConnectionTaskListener* listener_;
  uint32_t address_ = 0;
  uint32_t index_ = 0;
  bool ping_ = false;
  bool forcePlain_ = false;
  bool datagram_ = false;
  bool log_ = false;
  ZTString prefix_;
  std::shared_ptr<ConnSpec> spec_;
  std::shared_ptr<bool> verified_;
  std::shared_ptr<ZTMemBlock> serverId_;
  std::vector<uint32_t>* pingTimes_ = nullptr;
  StageSource source_;
  JAttemptContext context_;
  std::shared_ptr<JSocket> socket_;
  JStageSequence sequence_{this};
};

}  // namespace comm::dodiv
