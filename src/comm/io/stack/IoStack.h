// IoStack: what a connection's transport stack sees of its socket: the device stack, closed as
// one. The first failure it meets is kept as its close result; a shutdown drains the buffers and
// closes, or is cut off after 20 seconds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "comm/io/stack/DeviceStack.h"
#include "comm/logging/LogTag.h"
#include "comm/schedule/timed/ITimedTask.h"

namespace comm::io::stack {

namespace IoStackState {
inline constexpr int32_t eRunning = 1;
inline constexpr int32_t eShuttingDown = 2;
inline constexpr int32_t eDrained = 3;
inline constexpr int32_t eClosed = 4;
}  // namespace IoStackState

class IoStack;

// The io stacks of an agent by descriptor key. Keys are the adaptor's own key objects.
class IoStackRegistry {
 public:
  ~IoStackRegistry();
  void registerStack(const std::shared_ptr<IoStack>& stack);
  void unregisterKey(const IDescriptorKey& key) { map_.erase(&key); }
  void unregisterStack(const IoStack& stack);
  std::shared_ptr<IoStack> find(const IDescriptorKey& key) const;
  size_t size() const { return map_.size(); }

 private:
  std::unordered_map<const IDescriptorKey*, std::shared_ptr<IoStack>, KeyPtrHash, KeyPtrEqual> map_;
};

// Where the io stack's timed tasks go (the agent's scheduling service), and the clock their due
// times read (milliseconds).
struct IoStackServices {
  std::function<ZTResult(const std::shared_ptr<comm::schedule::ITask>&)> schedule;
  std::function<int64_t()> nowMillis;
  IoStackRegistry* registry = nullptr;
};

class IoStack : public comm::stack::IStack, public logging::ILogPrefix, public std::enable_shared_from_this<IoStack> {
 public:
  static constexpr int32_t kShutdownTimeoutSeconds = 20;
  IoStack(std::shared_ptr<DeviceStack> device, IoStackServices services);
  ~IoStack() override;
  int32_t priority() const { return priority_; }
  void setPriority(int32_t priority);
  const std::shared_ptr<DeviceStack>& deviceStack() const { return device_; }
  const std::vector<const IDescriptorKey*>& keys() const;
  int32_t state() const { return state_; }
  int32_t closeResult() const { return closeResult_; }
  bool isOpen() const {
    return state_ < IoStackState::eClosed && device_ && device_->device() && device_->device()->isOpen();
  }
  bool isFinished() const { return device_ && device_->buffersEmpty(); }
  ZTResult init();
  void close() { closeWith(ZTError::eNoError); }
  ZTResult attach();
  void detach();
  void handleTimeout();

  const comm::stack::StackContext* context() const override { return &context_; }
  void setContext(const comm::stack::StackContext& context) override;
  comm::stack::StackLinkPtr getUpperLink(int64_t id) override { return device_->getUpperLink(id); }
  comm::stack::StackLinkPtr getUpperLink() override { return device_->getUpperLink(); }
  void setUpperLink(int64_t id, comm::stack::StackLinkPtr link) override { device_->setUpperLink(id, std::move(link)); }
  void setUpperLink(comm::stack::StackLinkPtr link) override { device_->setUpperLink(std::move(link)); }
  comm::stack::StackLinkPtr getLowerLink() override { return nullptr; }
  void attachLower(comm::stack::StackLinkPtr) override {}
  void handleInbound(const comm::stack::IStackEvent& event) override;
  void handleOutbound(const comm::stack::IStackEvent& event) override;
  const char16_t* prefix() const override { return prefix_.c_str(); }

 private:
  void handleError(const comm::stack::IStackEvent& event);
  void handleShutdown(const comm::stack::IStackEvent& event, bool forward);
  void closeWith(int32_t result);
  ZTResult scheduleTask(std::shared_ptr<comm::schedule::timed::ITimedTask::IAction>, int64_t due);
  comm::stack::StackContext deviceContext() const;

  std::shared_ptr<DeviceStack> device_;
  IoStackServices services_;
  comm::stack::StackContext context_;
  int32_t priority_ = schedule::kDefaultPriority;
  int32_t state_ = IoStackState::eRunning;
  int32_t closeResult_ = ZTError::eNoError;
  ZTString prefix_;
};

}  // namespace comm::io::stack
