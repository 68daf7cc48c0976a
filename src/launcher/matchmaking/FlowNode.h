// The flow engine and the base of its nodes. A node answers a small result after it is entered:
// 0 to 13 let the engine go on at once (to the node set as next, else the terminal node, which
// ends the flow), 14 to 19 park the flow until the launcher UI answers.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "launcher/broker/BrokerTask.h"
#include "launcher/matchmaking/MMFlowData.h"
#include "runtime/sync/ZTEvent.h"

class FlowStateMachine;
class MMFlows;

namespace MMResult {
inline constexpr int32_t eGoOn = 0;
inline constexpr int32_t eEnd = 1;
inline constexpr int32_t eLoginFailed = 2;
inline constexpr int32_t eLoginOk = 3;
inline constexpr int32_t eJoined = 4;
inline constexpr int32_t eCallFailed = 5;
inline constexpr int32_t eWrongBuild = 6;
inline constexpr int32_t eHostTimedOut = 7;
inline constexpr int32_t eNotEntitled = 8;
inline constexpr int32_t eError = 9;
inline constexpr int32_t eUiError = 11;
inline constexpr int32_t eTerminal = 13;
inline constexpr int32_t eWaitLogin = 14;
inline constexpr int32_t eWaitMeetingId = 15;
inline constexpr int32_t eWaitReplaceNickname = 16;
inline constexpr int32_t eWaitNewNickname = 17;
inline constexpr int32_t eWaitNewAccessCode = 18;
inline constexpr int32_t eWaitJoinApproval = 19;
}  // namespace MMResult

namespace MMUIEvent {
inline constexpr int32_t eMeetingId = 20;
inline constexpr int32_t eCancelled = 22;
inline constexpr int32_t eLogin = 23;
inline constexpr int32_t eReplaceNickname = 31;
inline constexpr int32_t eNewAccessCode = 39;
inline constexpr int32_t eNewNickname = 44;
inline constexpr int32_t eJoinApproval = 45;
}  // namespace MMUIEvent

class FlowNode : public IBrokerTaskListener {
 public:
  explicit FlowNode(const char16_t* name);
  ~FlowNode() override;
  FlowNode(const FlowNode&) = delete;
  FlowNode& operator=(const FlowNode&) = delete;

  int32_t run(FlowStateMachine* engine, const std::shared_ptr<MMFlowData>& data, IFlowCallback* callback);
  virtual int32_t enter() = 0;
  virtual int32_t onUIEvent(int32_t code, const ZTContainer& reply) { return 0; }
  virtual bool isTerminal() const { return false; }

  void leave(int32_t result);
  bool hasLeft();
  int32_t result() const { return result_; }

  void brokerTaskResponseEvent(const ZTString& method, const ZTContainer& reply) final;
  void brokerTaskFailedEvent(const ZTString& method, const ZTResult& result, const ZTContainer& reply) final;

 protected:
  // The broker's answer to the node's current task; each leaves the node.
  virtual void onBrokerReply(const ZTContainer& reply) { leave(MMResult::eGoOn); }
  virtual void onBrokerFailure(const ZTResult& result, const ZTContainer& reply) { leave(MMResult::eError); }

  // Waits for the node's result, testing every `pollMs`.
  int32_t waitForLeave(int32_t pollMs);
  ZTResult submitTask(const std::shared_ptr<BrokerTask>& task);
  void dropTask();
  void setNext(const std::shared_ptr<FlowNode>& node);
  int32_t runSubFlow(const std::shared_ptr<FlowNode>& node);
  int32_t sendUICommand(int32_t id, const ZTContainer& payload);
  int32_t sendUICommand(int32_t id);
  // The name logged as the first "%s", e.g. "MMVerifyMeetingID::enter()".
  const char16_t* op() const { return name_; }

  MMFlowData& data() { return *data_; }
  IFlowCallback* callback() { return callback_; }
  FlowStateMachine* engine() { return engine_; }

  ZTContainer reply_;
  ZTResult lastError_;

 private:
  const char16_t* name_;
  FlowStateMachine* engine_ = nullptr;
  std::shared_ptr<MMFlowData> data_;
  IFlowCallback* callback_ = nullptr;
  std::mutex taskMutex_;
  std::shared_ptr<BrokerTask> task_;
  ZTEvent evLeave_{u"FlowNode::_evLeave", 1};
  std::atomic<int32_t> result_{-1};
};

class FlowStateMachine {
 public:
  FlowStateMachine(MMFlows* owner, int32_t flowKind, int32_t triggerKind, IFlowCallback* callback,
                   std::shared_ptr<MMFlowData> data);

  // Runs from `start` (first pass) or from the node after the last pause.
  int32_t run(const std::shared_ptr<FlowNode>& start);
  // Hands a UI answer to the node that paused.
  int32_t resume(int32_t code, const ZTContainer& reply);
  void setNext(const std::shared_ptr<FlowNode>& node) { next_ = node; }
  int32_t runSubFlow(const std::shared_ptr<FlowNode>& node);

  MMFlows* owner() { return owner_; }
  int32_t flowKind() const { return flowKind_; }
  int32_t triggerKind() const { return triggerKind_; }

 private:
  void advance_();

  MMFlows* owner_;
  int32_t flowKind_;
  int32_t triggerKind_;
  IFlowCallback* callback_;
  std::shared_ptr<MMFlowData> data_;
  std::shared_ptr<FlowNode> current_;
  std::shared_ptr<FlowNode> next_;
  int32_t last_ = MMResult::eGoOn;
};
