// The outer shell of every connection a socket provider opens: asks the provider's spec provider
// for a ConnSpec, bounds that wait by the caller's time limit, then connects along the spec with
// the time still left and hands the outcome to its completion target. On the scheduler context
// given to start; a spec from the detecting provider arrives there too, as a trigger.
//
// Two engines: one address (the probe and fast-failover providers), or fail-over over an address
// list that reports the address that connected and gives up through the fail-over callbacks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "net/connect/JConnectTask.h"
#include "net/spec/JSpecProvider.h"

namespace comm::dodiv {

class JConnectCompletion {
 public:
  virtual ~JConnectCompletion() = default;
  // `index`: the address's index in the provider's numbering.
  virtual void onConnectSucceeded(const std::shared_ptr<JSocket>& socket, uint32_t index) = 0;
  virtual void onConnectFailed(const ZTResult& result) = 0;
};

class JFailOverCallbacks {
 public:
  virtual ~JFailOverCallbacks() = default;
  virtual void setLastGoodIndex(int32_t index) = 0;
  virtual void handleConnectFailed() = 0;
};

class JSpecConnector : public JSpecReceiver,
                       private JConnectOwner,
                       public std::enable_shared_from_this<JSpecConnector> {
 public:
  enum class Engine { eSingleTarget, eFailOver };

  JSpecConnector(Engine engine, JSpecProviderPtr specs, std::shared_ptr<const JConnectCore> core);
  ~JSpecConnector() override;

  void setConnectorFlag(uint8_t flag) { flag_ = flag; }
  void setName(const ZTString& name) { name_ = name; }
  // The addresses to connect to; the first has `baseIndex` in the provider's numbering.
  void setAddresses(std::vector<uint32_t> addresses, uint32_t baseIndex);
  // Handed to every connection of the engine (JConnectTaskBase::setConnectOptions).
  void setOptions(bool ping, bool plain) {
    ping_ = ping;
    plain_ = plain;
  }
  // Kept as long as the connector: the caller's shared object, the provider behind the callbacks.
  void hold(std::shared_ptr<const void> object) { held_.push_back(std::move(object)); }
  // Fail-over engine only; null: nothing is reported back.
  void setFailOverCallbacks(JFailOverCallbacks* callbacks) { callbacks_ = callbacks; }

  void start(JSchedulerDriver& context, JConnectCompletion* target, int32_t limitMs);
  void stop();
  uint8_t connectorFlag() const { return flag_; }

  // The spec provider's answers.
  void deliver(const ConnSpecPtr& spec) override;
  void fail(const ZTResult& result) override;

 private:
  class AcquisitionTimer : public JDeadlineTask {
   public:
    explicit AcquisitionTimer(JSpecConnector& owner) : owner_(owner) {}
    void onTimeout() override { owner_.onAcquisitionTimeout(); }

   private:
    JSpecConnector& owner_;
  };

  void onAcquisitionTimeout();
  void startEngine(const ConnSpecPtr& spec, int32_t timeLeftMs);
  void finishFailed(const ZTResult& result);
  void onConnectSucceeded(uint32_t index, const JConnectedRecord& record) override;
  void onConnectFailed(const ZTResult& result) override;

  Engine engine_;
  JSpecProviderPtr specs_;
  std::shared_ptr<const JConnectCore> core_;
  JSchedulerDriver* context_ = nullptr;
  JConnectCompletion* target_ = nullptr;
  JFailOverCallbacks* callbacks_ = nullptr;
  AcquisitionTimer timer_{*this};
  std::unique_ptr<JConnectTask> single_;
  std::unique_ptr<JMultiConnectTask> failOver_;
  std::vector<uint32_t> addresses_;
  uint32_t baseIndex_ = 0;
  ZTString name_;
  uint8_t flag_ = 0;
  bool ping_ = false;
  bool plain_ = false;
  std::vector<std::shared_ptr<const void>> held_;
  bool waiting_ = false;
  bool done_ = false;
};

}  // namespace comm::dodiv
