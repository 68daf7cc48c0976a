/*
 * Joins a device stack and the protocol handlers above it into one stack, and keeps a registry
 * that finds it by descriptor key. Links go through the topmost layer; errors and shutdowns from
 * the children arrive in handleOutbound() and are passed on to the owner. state_ only moves
 * forward here, from running over shutting down and drained to closed, and closeWith() makes the
 * last step. Since a broadcast returns nothing, closeResult_ carries a child's failure back to
 * attach() and handleRebind().
 */
#include "comm/io/stack/IoStack.h"

#include <new>

#include "comm/logging/CommLog.h"
#include "comm/mcapi/AdjustedTime.h"

namespace comm::io::stack {

namespace EventType = comm::stack::EventType;
namespace ActionType = comm::schedule::timed::ActionType;
using comm::schedule::timed::ITimedTask;
using logging::logLevel;
using logging::logResult;

IoStackRegistry::~IoStackRegistry() {
  // A closing stack unregisters itself, which would erase entries under a loop over the map. So
  // the stacks are copied out and the map is emptied first. A stack with several keys is in the
  // list several times.
  std::vector<std::shared_ptr<IoStack>> stacks;
  for (auto& entry : map_) stacks.push_back(entry.second);
  map_.clear();
  for (auto& stack : stacks) stack->close();
}

// Adds to `out` without clearing it; a stack with two keys of the type appears twice.
void IoStackRegistry::findByType(int32_t type, std::vector<std::shared_ptr<IoStack>>& out) const {
  for (const auto& entry : map_)
    if (entry.first->type() == type) out.push_back(entry.second);
}

// The map holds pointers to keys that belong to the stack, so a stack has to be unregistered
// before its keys change. handleRebind() does this by detaching first.
void IoStackRegistry::registerStack(const std::shared_ptr<IoStack>& stack) {
  for (const IDescriptorKey* key : stack->keys()) map_[key] = stack;
}

void IoStackRegistry::unregisterStack(const IoStack& stack) {
  for (const IDescriptorKey* key : stack.keys()) {
    auto it = map_.find(key);
    // Another stack may have registered under an equal key since; its entry must stay.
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
    // Dropped when the action runs, not whenever the schedule lets go of the task.
    stack_.reset();
    return ZTError::eNoError;
  }

 private:
  std::shared_ptr<IoStack> stack_;
};

// Lets keys() return a reference even when there is no device.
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
  // The links between the layers are the io stack's own: a handler still linked would keep itself
  // alive through its lower link, whatever the stack below did with that link.
  for (size_t i = layers_.size(); i-- > 0;) {
    releaseLower(*layers_[i]);
    // The children point back to this stack through their context without keeping it alive, so the
    // pointer is taken from them before the stack is gone.
    layers_[i]->setContext(comm::stack::StackContext());
  }
  releaseAbove();
  if (device_) device_->setContext(comm::stack::StackContext());
}

void IoStack::releaseLower(comm::stack::IStack& layer) {
  // The link is emptied before it is detached, since others may still hold the link object itself.
  if (comm::stack::StackLinkPtr link = layer.getLowerLink()) link->clearTarget();
  layer.attachLower(comm::stack::StackLinkPtr());
}

void IoStack::releaseAbove() {
  // The stack above holds this link as its lower link and the link holds it: with the target let
  // go, neither keeps the other alive. A closed io stack moves no more data up or down.
  if (comm::stack::StackLinkPtr above = getUpperLink()) above->clearTarget();
}

const std::vector<const IDescriptorKey*>& IoStack::keys() const { return device_ ? device_->keys() : noKeys(); }

// Clamped to 1 to 10: 0 becomes 1 and 15 becomes 10. Only 10 switches the device stack to batched
// reads and writes.
void IoStack::setPriority(int32_t priority) { priority_ = priority < 1 ? 1 : priority > 10 ? 10 : priority; }

// The children get this stack's session and path, but with this stack as owner, so their events
// come here first and not to the owner above.
comm::stack::StackContext IoStack::childContext() const {
  comm::stack::StackContext context = context_;
  context.owner = const_cast<IoStack*>(this);
  return context;
}

std::shared_ptr<comm::stack::IStack> IoStack::top() const {
  if (!layers_.empty()) return layers_.back();
  return device_;
}

comm::stack::StackLinkPtr IoStack::getUpperLink(int64_t id) {
  auto upper = top();
  return upper ? upper->getUpperLink(id) : nullptr;
}

comm::stack::StackLinkPtr IoStack::getUpperLink() {
  auto upper = top();
  return upper ? upper->getUpperLink() : nullptr;
}

void IoStack::setUpperLink(int64_t id, comm::stack::StackLinkPtr link) {
  if (auto upper = top()) upper->setUpperLink(id, std::move(link));
}

void IoStack::setUpperLink(comm::stack::StackLinkPtr link) {
  if (auto upper = top()) upper->setUpperLink(std::move(link));
}

void IoStack::setContext(const comm::stack::StackContext& context) {
  context_ = context;
  if (context_.sessionId != 0)
    prefix_.format(u"Session %I64d IoStack[%d]::", context_.sessionId, context_.index);
  else
    prefix_ = ZTString(u"IoStack::");
  const comm::stack::StackContext child = childContext();
  for (auto& layer : layers_) layer->setContext(child);
  if (device_) device_->setContext(child);
}

// Asks only whether anything still waits to go out, whatever the state. isFinished() asks the
// device's isDrained(), which looks at state_ too: a running stack with nothing buffered is
// drained here but not finished.
bool IoStack::isDrained() const {
  for (const auto& layer : layers_)
    if (!layer->isDrained()) return false;
  return device_ && device_->buffersEmpty();
}

bool IoStack::isFinished() const {
  for (const auto& layer : layers_)
    if (!layer->isFinished()) return false;
  return device_ && device_->isDrained();
}

void IoStack::broadcast(const comm::stack::IStackEvent& event) {
  // A handler may add or remove layers while it handles the event.
  const std::vector<std::shared_ptr<IProtocolHandler>> layers = layers_;
  // The layers hear an event from the lowest up and the device last, so on a close or detach the
  // handlers can react before the device lets go. A LayerAddedEvent is kept from the device, which
  // would log it as spurious.
  for (const auto& layer : layers) layer->handleInbound(event);
  if (device_ && event.type() != EventType::eLayerAdded) device_->handleInbound(event);
}

ZTResult IoStack::init() {
  if (state_ != IoStackState::eRunning || !device_) return ZTError::ePreconditionFailed;
  // The context comes before the attach: without it an ErrorEvent from the device would not find
  // its way back to this stack.
  device_->setContext(childContext());
  ZTResult result = attach();
  return result.isError() ? result : ZTResult(ZTError::eNoError);
}

ZTResult IoStack::attach() {
  if (state_ > IoStackState::eDrained) return ZTError::ePreconditionFailed;
  // shared_from_this() requires that a shared_ptr already owns this stack.
  if (services_.registry) services_.registry->registerStack(shared_from_this());
  closeResult_ = ZTError::eNoError;
  // A child that fails reports an ErrorEvent, which sets closeResult_ and closes.
  broadcast(comm::stack::AttachEvent());
  if (closeResult_ > ZTError::eNoError)
    logResult(closeResult_, ZTLogLevel::eError, *this, u"attach: failed to attach the io-stack");
  return closeResult_;
}

void IoStack::detach() {
  if (state_ > IoStackState::eDrained) return;
  if (services_.registry) services_.registry->unregisterStack(*this);
  broadcast(comm::stack::DetachEvent());
}

ZTResult IoStack::addLayer(const std::shared_ptr<IProtocolHandler>& handler) {
  if (!handler) return ZTError::eNullPointer;
  std::shared_ptr<comm::stack::IStack> below = top();
  if (!below) return ZTError::eNullPointer;
  // Taken before the new link is made, because the handler moves in between: what was linked above
  // the old top is handed to the handler below.
  comm::stack::StackLinkPtr above = below->getUpperLink();
  ZTResult result = comm::stack::linkStacks(true, handler, below);
  if (result.isError()) return result;
  handler->setUpperLink(std::move(above));
  layers_.push_back(handler);
  // The handler needs its owner before it hears of any event, as it may answer with one.
  handler->setContext(childContext());
  broadcast(comm::stack::LayerAddedEvent(handler));
  // The new layer may have something to send at once, and data leaves only when the device pulls.
  if (device_) device_->handleInbound(comm::stack::NotifyEvent(&context_.path));
  return ZTError::eNoError;
}

void IoStack::removeTop() {
  if (layers_.empty()) return;
  std::shared_ptr<IProtocolHandler> leaving = layers_.back();
  // Saved before unlinking and given to the layer below at the end, so the stack above stays
  // connected when the top is taken out.
  comm::stack::StackLinkPtr above = leaving->getUpperLink();
  leaving->setContext(comm::stack::StackContext());
  layers_.pop_back();
  std::shared_ptr<comm::stack::IStack> below = top();
  // Unlinked, or the handler would keep itself alive through its own lower link and still hold
  // the stack above.
  comm::stack::unlinkStacks(leaving, below);
  releaseLower(*leaving);
  leaving->setUpperLink(comm::stack::StackLinkPtr());
  if (below) below->setUpperLink(std::move(above));
}

ZTResult IoStack::replaceTop(const std::shared_ptr<IProtocolHandler>& handler) {
  if (!handler) return ZTError::eNullPointer;
  // A null handler has been refused by now, so the old top goes only when there is a replacement.
  // If adding that one fails, the old handler is not put back. With no layers this is a plain
  // addLayer().
  removeTop();
  ZTResult result = addLayer(handler);
  return result.isError() ? result : ZTResult(ZTError::eNoError);
}

void IoStack::handleInbound(const comm::stack::IStackEvent& event) {
  if (!isOpen()) return;
  switch (event.type()) {
    case EventType::eNotify: device_->handleInbound(event); break;
    case EventType::eClose: closeWith(static_cast<const comm::stack::CloseEvent&>(event).code()); break;
    case EventType::eAttach: attach(); break;
    case EventType::eDetach: detach(); break;
    case EventType::eRebind: handleRebind(event); break;
    case EventType::eShutdown: handleShutdown(event, false); break;
    default: logLevel(ZTLogLevel::eWarning, *this, u"handleInbound: spurious event: %d", event.type());
  }
}

void IoStack::handleOutbound(const comm::stack::IStackEvent& event) {
  if (!isOpen()) return;
  switch (event.type()) {
    // Wherever the notification comes from, the device has to pull, so it gets the event as an
    // inbound one.
    case EventType::eNotify: device_->handleInbound(event); break;
    case EventType::eError: handleError(event); break;
    case EventType::eShutdown: handleShutdown(event, true); break;
    default: logLevel(ZTLogLevel::eWarning, *this, u"handleOutbound: spurious event: %d", event.type());
  }
}

void IoStack::handleError(const comm::stack::IStackEvent& event) {
  // Those told of the close may drop their last reference to this stack: it stays until the
  // error has been handed on.
  const std::shared_ptr<IoStack> keep = weak_from_this().lock();
  const int32_t code = static_cast<const comm::stack::ErrorEvent&>(event).code();
  // The first failure stays as the result; later ones do not replace it. Whatever its code, an
  // error event closes the stack, and the owner is told only after that.
  if (closeResult_ <= ZTError::eNoError && code > ZTError::eNoError) closeResult_ = code;
  closeWith(code);
  comm::stack::sendToOwner(context_, event);
}

void IoStack::handleRebind(const comm::stack::IStackEvent& event) {
  // The detach and attach re-register under the new keys and remake the device stack's tasks.
  closeResult_ = ZTError::eNoError;
  // Detaching comes before the new key is set, because unregistering looks the stack up by the
  // keys it has now.
  detach();
  device_->handleInbound(event);
  // A failed rebind has already come back as an ErrorEvent and closed the stack, so there is
  // nothing left to attach.
  if (closeResult_ <= ZTError::eNoError) attach();
  if (closeResult_ > ZTError::eNoError)
    logResult(closeResult_, ZTLogLevel::eError, *this, u"_handleRebind: failed to rebind the io-stack");
}

// Runs once to start a shutdown and again whenever the device reports that it has drained; each
// call goes as far as the state allows. A running stack without layers and with empty buffers
// passes through all three steps in one call and is closed at its end. `forward` is true for a
// shutdown from below, which the owner has yet to hear of; it is told only on the first call.
void IoStack::handleShutdown(const comm::stack::IStackEvent& event, bool forward) {
  device_->handleInbound(comm::stack::NotifyEvent(&context_.path));
  if (state_ == IoStackState::eRunning) {
    state_ = IoStackState::eShuttingDown;
    const int64_t now = nowMillis();
    ZTResult result = scheduleTask(std::make_shared<TimeoutAction>(weak_from_this()),
                                   now + kShutdownTimeoutSeconds * 1000);
    // Without the timer the shutdown still goes on, but nothing ends it if the buffers do not
    // drain.
    if (result.isError())
      logResult(result, ZTLogLevel::eError, *this, u"_handleShutdown: failed to schedule shutdown timeout");
    if (forward) comm::stack::sendToOwner(context_, event);
  }
  if (state_ == IoStackState::eShuttingDown && isDrained()) {
    broadcast(event);
    state_ = IoStackState::eDrained;
  }
  if (state_ == IoStackState::eDrained && isFinished()) closeWith(ZTError::eNoError);
}

void IoStack::handleTimeout() {
  // The timer is not cancelled when the shutdown completes in time, so it may find the stack
  // already closed.
  if (!isOpen()) return;
  logLevel(ZTLogLevel::eError, *this, u"handleTimeout: shutdown timed out after %d seconds, terminating io-stack",
           kShutdownTimeoutSeconds);
  closeWith(ZTError::eTimeout);
}

void IoStack::closeWith(int32_t result) {
  if (state_ > IoStackState::eDrained) return;
  // Set before anything else is told: an error that a child reports while handling the CloseEvent
  // then finds the stack closed and does not start a second close.
  state_ = IoStackState::eClosed;
  // Taken before the registry and the layers let go: either may hold the last other owner.
  std::shared_ptr<IoStack> self = weak_from_this().lock();
  if (services_.registry) services_.registry->unregisterStack(*this);
  broadcast(comm::stack::CloseEvent(result));
  releaseAbove();
  if (!self) return;  // not shared, or being destroyed: nothing to keep alive
  // Due time 0 has long passed, so the cleanup is due as soon as the schedule gets to it.
  ZTResult scheduled = scheduleTask(std::make_shared<CleanupAction>(std::move(self)), 0);
  if (scheduled.isError())
    logResult(scheduled, ZTLogLevel::eError, *this, u"_close: failed to schedule a stack cleanup task");
}

int64_t IoStack::nowMillis() const {
  if (services_.nowMillis) return services_.nowMillis();
  // The reading the timed schedules compare due times with.
  return comm::AdjustedTime::instance().now(comm::TimeUnit::eMilliseconds);
}

// `due` is in milliseconds on the clock nowMillis() reads. Without a schedule service nothing is
// queued and the answer is eNotReady, which the callers log.
ZTResult IoStack::scheduleTask(std::shared_ptr<ITimedTask::IAction> action, int64_t due) {
  if (!services_.schedule) return ZTError::eNotReady;
  std::shared_ptr<ITimedTask> task;
  ZTResult result = comm::schedule::timed::createTimedTask(action, due, task);
  if (result.isError()) return result;
  return services_.schedule(task);
}

}  // namespace comm::io::stack
