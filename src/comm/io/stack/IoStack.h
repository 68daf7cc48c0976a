// IoStack: what a connection's transport stack sees of its socket: the device stack at the bottom
// and the protocol handlers above it (the first added lowest), closed as one. The stack above is
// linked to the current top: the last handler, or the device stack. Control events go to every
// handler in order, then to the device stack. The first failure it meets is kept as its close
// result; a shutdown drains handlers and buffers and closes, or is cut off after 20 seconds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "comm/io/stack/DeviceStack.h"
#include "comm/io/stack/IProtocolHandler.h"
#include "comm/io/stack/IoStackServices.h"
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
  // Appends every io stack registered under a key of that type (once per such key).
  void findByType(int32_t type, std::vector<std::shared_ptr<IoStack>>& out) const;
  void registerStack(const std::shared_ptr<IoStack>& stack);
  void unregisterKey(const IDescriptorKey& key) { map_.erase(&key); }
  void unregisterStack(const IoStack& stack);
  std::shared_ptr<IoStack> find(const IDescriptorKey& key) const;
  size_t size() const { return map_.size(); }

 private:
  std::unordered_map<const IDescriptorKey*, std::shared_ptr<IoStack>, KeyPtrHash, KeyPtrEqual> map_;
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
  // Every handler is finished and the device stack drained.
  bool isFinished() const;
  // What the handlers see as their device: this io stack.
  std::shared_ptr<IoStack> device() { return shared_from_this(); }
  const std::vector<std::shared_ptr<IProtocolHandler>>& layers() const { return layers_; }
  ZTResult init();
  void close() { closeWith(ZTError::eNoError); }
  ZTResult attach();
  void detach();
  void handleTimeout();
  // Places the handler on top: it takes over the link to the stack above and feeds it. 2002
  // without a handler, else linkStacks' failure or 2000.
  ZTResult addLayer(const std::shared_ptr<IProtocolHandler>& handler);
  // The top handler leaves (unlinked, its context emptied); the one below feeds the stack above.
  // Without handlers nothing changes.
  void removeTop();
  // 2002 without a handler; else removeTop, then addLayer.
  ZTResult replaceTop(const std::shared_ptr<IProtocolHandler>& handler);

  const comm::stack::StackContext* context() const override { return &context_; }
  void setContext(const comm::stack::StackContext& context) override;
  // To the current top.
  comm::stack::StackLinkPtr getUpperLink(int64_t id) override;
  comm::stack::StackLinkPtr getUpperLink() override;
  void setUpperLink(int64_t id, comm::stack::StackLinkPtr link) override;
  void setUpperLink(comm::stack::StackLinkPtr link) override;
  comm::stack::StackLinkPtr getLowerLink() override { return nullptr; }
  void attachLower(comm::stack::StackLinkPtr) override {}
  void handleInbound(const comm::stack::IStackEvent& event) override;
  void handleOutbound(const comm::stack::IStackEvent& event) override;
  const char16_t* prefix() const override { return prefix_.c_str(); }

 private:
  // The last handler, else the device stack (null only without one).
  std::shared_ptr<comm::stack::IStack> top() const;
  // Every handler drained and both device buffers empty.
  bool isDrained() const;
  // To every handler in order, then to the device stack (a LayerAddedEvent only to the handlers).
  void broadcast(const comm::stack::IStackEvent& event);
  void handleRebind(const comm::stack::IStackEvent& event);
  void handleError(const comm::stack::IStackEvent& event);
  void handleShutdown(const comm::stack::IStackEvent& event, bool forward);
  void closeWith(int32_t result);
  // Break the reference cycles a link makes with its target: the layer's lower link, and the
  // link to the stack above.
  static void releaseLower(comm::stack::IStack& layer);
  void releaseAbove();
  // The injected clock, else the process clock the timed schedules read.
  int64_t nowMillis() const;
  ZTResult scheduleTask(std::shared_ptr<comm::schedule::timed::ITimedTask::IAction>, int64_t due);
  comm::stack::StackContext childContext() const;

  std::shared_ptr<DeviceStack> device_;
  std::vector<std::shared_ptr<IProtocolHandler>> layers_;
  IoStackServices services_;
  comm::stack::StackContext context_;
  int32_t priority_ = schedule::kDefaultPriority;
  int32_t state_ = IoStackState::eRunning;
  int32_t closeResult_ = ZTError::eNoError;
  ZTString prefix_;
};

}  // namespace comm::io::stack
