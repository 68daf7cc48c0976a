#include "comm/io/stack/IoStack.h"

#include <new>

#include "comm/logging/CommLog.h"

namespace comm::io::stack {

namespace EventType = comm::stack::EventType;
namespace ActionType = comm::schedule::timed::ActionType;
using comm::schedule::timed::ITimedTask;
using logging::logLevel;
using logging::logResult;

IoStackRegistry::~IoStackRegistry() {
  std::vector<std::shared_ptr<IoStack>> stacks;
  for (auto& entry : map_) stacks.push_back(entry.second);
  map_.clear();
  for (auto& stack : stacks) stack->close();
}

void IoStackRegistry::registerStack(const std::shared_ptr<IoStack>& stack) {
  for (const IDescriptorKey* key : stack->keys()) map_[key] = stack;
}

void IoStackRegistry::unregisterStack(const IoStack& stack) {
  for (const IDescriptorKey* key : stack.keys()) {
    auto it = map_.find(key);
    if (it != map_.end() && it->second.get() == &stack) map_.erase(it);
  }
}

std::shared_ptr<IoStack> IoStackRegistry::find(const IDescriptorKey& key) const {
  auto it = map_.find(&key);
  return it == map_.end() ? nullptr : it->second;
}

namespace {

// Calls the io stack's time-out unless it is gone by then.
class TimeoutAction : public ITimedTask::IAction {
 public:
  explicit TimeoutAction(std::weak_ptr<IoStack> stack) : stack_(std::move(stack)) {}
  int32_t actionType() const override { return ActionType::eGeneric; }
  ZTResult execute() override {
    if (auto stack = stack_.lock()) stack->handleTimeout();
    return ZTError::eNoError;
  }

 private:
  std::weak_ptr<IoStack> stack_;
};

// Keeps a closed io stack alive until the call chain that closed it has returned.
class CleanupAction : public ITimedTask::IAction {
 public:
  explicit CleanupAction(std::shared_ptr<IoStack> stack) : stack_(std::move(stack)) {}
  int32_t actionType() const override { return ActionType::eCleanup; }
  ZTResult execute() override {
    stack_.reset();
    return ZTError::eNoError;
  }

 private:
  std::shared_ptr<IoStack> stack_;
};

const std::vector<const IDescriptorKey*>& noKeys() {
  static const std::vector<const IDescriptorKey*> none;
  return none;
}

}  // namespace

IoStack::IoStack(std::shared_ptr<DeviceStack> device, IoStackServices services)
    : device_(std::move(device)), services_(std::move(services)) {
  prefix_ = ZTString(u"IoStack::");
}

IoStack::~IoStack() {
  if (device_) device_->setContext(comm::stack::StackContext());
}

const std::vector<const IDescriptorKey*>& IoStack::keys() const {
  return device_ && device_->device() ? device_->device()->keys() : noKeys();
}

void IoStack::setPriority(int32_t priority) { priority_ = priority < 1 ? 1 : priority > 10 ? 10 : priority; }

comm::stack::StackContext IoStack::deviceContext() const {
  comm::stack::StackContext context = context_;
  context.owner = const_cast<IoStack*>(this);
  return context;
}

void IoStack::setContext(const comm::stack::StackContext& context) {
  context_ = context;
  if (context_.sessionId != 0)
    prefix_.format(u"Session %I64d IoStack[%d]::", context_.sessionId, context_.index);
  else
    prefix_ = ZTString(u"IoStack::");
  if (device_) device_->setContext(deviceContext());
}

ZTResult IoStack::init() {
  if (state_ != IoStackState::eRunning || !device_) return ZTError::ePreconditionFailed;
  device_->setContext(deviceContext());
  ZTResult result = attach();
  return result.isError() ? result : ZTResult(ZTError::eNoError);
}

ZTResult IoStack::attach() {
  if (state_ > IoStackState::eDrained) return ZTError::ePreconditionFailed;
  if (services_.registry) services_.registry->registerStack(shared_from_this());
  closeResult_ = ZTError::eNoError;
  ZTResult result = device_->attach();
  if (result.isError() && closeResult_ <= ZTError::eNoError) closeResult_ = result.getCode();
  if (closeResult_ > ZTError::eNoError)
    logResult(closeResult_, ZTLogLevel::eError, *this, u"attach: failed to attach the io-stack");
  return closeResult_;
}

void IoStack::detach() {
  if (state_ > IoStackState::eDrained) return;
  if (services_.registry) services_.registry->unregisterStack(*this);
  device_->release();
}

void IoStack::handleInbound(const comm::stack::IStackEvent& event) {
  if (!isOpen()) return;
  switch (event.type()) {
    case EventType::eNotify: device_->handleInbound(event); break;
    case EventType::eClose: closeWith(static_cast<const comm::stack::CloseEvent&>(event).code()); break;
    case EventType::eAttach: attach(); break;
    case EventType::eDetach: detach(); break;
    case EventType::eShutdown: handleShutdown(event, false); break;
    default: logLevel(ZTLogLevel::eWarning, *this, u"handleInbound: spurious event: %d", event.type());
  }
}

void IoStack::handleOutbound(const comm::stack::IStackEvent& event) {
  if (!isOpen()) return;
  switch (event.type()) {
    case EventType::eNotify: device_->handleInbound(event); break;
    case EventType::eError: handleError(event); break;
    case EventType::eShutdown: handleShutdown(event, true); break;
    default: logLevel(ZTLogLevel::eWarning, *this, u"handleOutbound: spurious event: %d", event.type());
  }
}

void IoStack::handleError(const comm::stack::IStackEvent& event) {
  const int32_t code = static_cast<const comm::stack::ErrorEvent&>(event).code();
  if (closeResult_ <= ZTError::eNoError && code > ZTError::eNoError) closeResult_ = code;
  closeWith(code);
  comm::stack::sendToOwner(context_, event);
}

void IoStack::handleShutdown(const comm::stack::IStackEvent& event, bool forward) {
  device_->handleInbound(comm::stack::NotifyEvent(&context_.path));
  if (state_ == IoStackState::eRunning) {
    state_ = IoStackState::eShuttingDown;
    const int64_t now = services_.nowMillis ? services_.nowMillis() : 0;
    ZTResult result = scheduleTask(std::make_shared<TimeoutAction>(weak_from_this()),
                                   now + kShutdownTimeoutSeconds * 1000);
    if (result.isError())
      logResult(result, ZTLogLevel::eError, *this, u"_handleShutdown: failed to schedule shutdown timeout");
    if (forward) comm::stack::sendToOwner(context_, event);
  }
  if (state_ == IoStackState::eShuttingDown && device_->buffersEmpty()) {
    device_->handleInbound(event);
    state_ = IoStackState::eDrained;
  }
  if (state_ == IoStackState::eDrained && isFinished()) closeWith(ZTError::eNoError);
}

void IoStack::handleTimeout() {
  if (!isOpen()) return;
  logLevel(ZTLogLevel::eError, *this, u"handleTimeout: shutdown timed out after %d seconds, terminating io-stack",
           kShutdownTimeoutSeconds);
  closeWith(ZTError::eTimeout);
}

void IoStack::closeWith(int32_t result) {
  if (state_ > IoStackState::eDrained) return;
  state_ = IoStackState::eClosed;
  if (services_.registry) services_.registry->unregisterStack(*this);
  device_->handleInbound(comm::stack::CloseEvent(result));
  std::shared_ptr<IoStack> self = weak_from_this().lock();
  if (!self) return;  // not shared, or being destroyed: nothing to keep alive
  ZTResult scheduled = scheduleTask(std::make_shared<CleanupAction>(std::move(self)), 0);
  if (scheduled.isError())
    logResult(scheduled, ZTLogLevel::eError, *this, u"_close: failed to schedule a stack cleanup task");
}

ZTResult IoStack::scheduleTask(std::shared_ptr<ITimedTask::IAction> action, int64_t due) {
  if (!services_.schedule) return ZTError::eNotReady;
  std::shared_ptr<ITimedTask> task;
  ZTResult result = comm::schedule::timed::createTimedTask(action, due, task);
  if (result.isError()) return result;
  return services_.schedule(task);
}

}  // namespace comm::io::stack
