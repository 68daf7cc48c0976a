#include "launcher/matchmaking/FlowNode.h"


#include "launcher/broker/BrokerInterface.h"
#include "launcher/matchmaking/MMFlows.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"

int64_t FlowClock::nowMs() { return static_cast<int64_t>(ZTClock::microseconds() / 1000); }

void FlowClock::sleepMs(int32_t ms) { ZTSleep(ms); }

namespace {

class TerminalNode final : public FlowNode {
 public:
  TerminalNode() : FlowNode(u"FlowNode::enter()") {}
  int32_t enter() override { return MMResult::eTerminal; }
  bool isTerminal() const override { return true; }
};

}  // namespace

FlowNode::FlowNode(const char16_t* name) : name_(name) {}

FlowNode::~FlowNode() { dropTask(); }

int32_t FlowNode::run(FlowStateMachine* engine, const std::shared_ptr<MMFlowData>& data, IFlowCallback* callback) {
  engine_ = engine;
  data_ = data;
  callback_ = callback;
  return enter();
}

void FlowNode::leave(int32_t result) {
  result_ = result;
  if (evLeave_.set().isError()) ztLog(2, nullptr, nullptr, u"%s - could not set the leave event", name_);
}

bool FlowNode::hasLeft() { return evLeave_.wait(0).getCode() == ZTError::eNoError; }

int32_t FlowNode::waitForLeave(int32_t pollMs) {
  while (!hasLeft()) evLeave_.wait(pollMs);
  return result_;
}

ZTResult FlowNode::submitTask(const std::shared_ptr<BrokerTask>& task) {
  BrokerInterface* pool = BrokerInterface::instance();
  if (!pool || !task) return ZTError::ePreconditionFailed;
  {
    std::lock_guard<std::mutex> lock(taskMutex_);
    task_ = task;
  }
  return pool->addTask(task);
}

void FlowNode::dropTask() {
  std::lock_guard<std::mutex> lock(taskMutex_);
  if (task_) task_->clearListener();
  task_.reset();
}

void FlowNode::brokerTaskResponseEvent(const ZTString&, const ZTContainer& reply) { onBrokerReply(reply); }

void FlowNode::brokerTaskFailedEvent(const ZTString& method, const ZTResult& result, const ZTContainer& reply) {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - %s call failed with result %d %s", name_, method.c_str(),
        result.getCode(), u"");
  onBrokerFailure(result, reply);
}

void FlowNode::setNext(const std::shared_ptr<FlowNode>& node) {
  if (engine_) engine_->setNext(node);
}

int32_t FlowNode::runSubFlow(const std::shared_ptr<FlowNode>& node) {
  return engine_ ? engine_->runSubFlow(node) : MMResult::eError;
}

int32_t FlowNode::sendUICommand(int32_t id, const ZTContainer& payload) {
  return engine_ && engine_->owner() ? engine_->owner()->sendCommand(id, payload) : MMResult::eUiError;
}

int32_t FlowNode::sendUICommand(int32_t id) {
  return engine_ && engine_->owner() ? engine_->owner()->sendCommand(id) : MMResult::eUiError;
}

FlowStateMachine::FlowStateMachine(MMFlows* owner, int32_t flowKind, int32_t triggerKind, IFlowCallback* callback,
                                   std::shared_ptr<MMFlowData> data)
    : owner_(owner),
      flowKind_(flowKind),
      triggerKind_(triggerKind),
      callback_(callback),
      data_(std::move(data)),
      next_(std::make_shared<TerminalNode>()) {}

void FlowStateMachine::advance_() {
  current_ = next_;
  next_ = std::make_shared<TerminalNode>();
}

int32_t FlowStateMachine::run(const std::shared_ptr<FlowNode>& start) {
  if (!current_) {
    current_ = start;
    last_ = MMResult::eGoOn;
  }
  while (current_ && !current_->isTerminal()) {
    last_ = current_->run(this, data_, callback_);
    if (last_ > MMResult::eTerminal) return last_;
    advance_();
  }
  return last_;
}

int32_t FlowStateMachine::resume(int32_t code, const ZTContainer& reply) {
  if (!current_) return MMResult::eError;
  last_ = current_->onUIEvent(code, reply);
  advance_();
  return last_;
}

int32_t FlowStateMachine::runSubFlow(const std::shared_ptr<FlowNode>& node) {
  FlowStateMachine sub(owner_, flowKind_, triggerKind_, callback_, data_);
  // A sub-flow that waits for the launcher UI (a login) is carried through its pauses too.
  const int32_t result = sub.run(node);
  return owner_ ? owner_->drive(sub, result) : result;
}
