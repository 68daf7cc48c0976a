#include "launcher/matchmaking/MMFlows.h"

#include "launcher/action/CAction.h"
#include "launcher/matchmaking/MMNodes.h"
#include "runtime/core/ZTLog.h"

namespace {

constexpr int32_t kUiPollMs = 50;

int32_t flowKindOf(int32_t action) {
  switch (action) {
    case CAction::eJoin:
      return MMFlowKind::eJoin;
    case CAction::eRemoveUnattended:
      return MMFlowKind::eRemoveUnattended;
    case CAction::eAuthenticateHost:
      return MMFlowKind::eAuthenticateHost;
    case 12:
      return MMFlowKind::eExpertInfo;
    case CAction::eUnattendedRequest:
      return MMFlowKind::eUnattendedRequest;
    default:
      return MMFlowKind::eUnknown;
  }
}

int32_t triggerKindOf(int32_t trigger) {
  switch (trigger) {
    case 1:
      return 0;
    case 2:
      return 1;
    case 4:
      return 2;
    default:
      return 3;
  }
}

}  // namespace

MMFlows::MMFlows() = default;

MMFlows::~MMFlows() = default;

int32_t MMFlows::startStateMachine(const ZTContainer& params, IFlowCallback* callback,
                                   const std::shared_ptr<IUICustomerLauncher>& ui,
                                   const std::shared_ptr<FlowClock>& clock) {
  static const char16_t kOp[] = u"MMFlows::startStateMachine()";
  int32_t action = 0, trigger = 0;
  params.getInt32(u"Action", action);
  params.getInt32(u"Trigger", trigger);
  flowKind_ = flowKindOf(action);
  triggerKind_ = triggerKindOf(trigger);
  int64_t meetingId = -1;
  if (!params.getInt64(u"MeetingID", meetingId).isError() && meetingId > 0) data_->meetingId = meetingId;
  params.getContainer(u"ActionParams", data_->actionParams);
  callback_ = callback;
  if (clock) data_->clock = clock;

  bool uiRunning = false;
  data_->actionParams.getBool(u"UIRunning", uiRunning);
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - bUIRunning = %s", kOp, uiRunning ? u"true" : u"false");
  if (uiRunning && ui) {
    std::shared_ptr<IUICustomerLauncherListener> self = shared_from_this();
    if (ui->registerListener(self).isError()) {
      ztLog(3, nullptr, nullptr, u"%s - could not listen to the launcher UI", kOp);
    } else {
      std::lock_guard<std::mutex> lock(mxUnregister_);
      ui_ptr_ = ui;
    }
  }
  std::shared_ptr<FlowNode> first = firstNode_();
  const int32_t result = first ? doFlow(first) : MMResult::eEnd;
  unregister_();
  return result;
}

std::shared_ptr<FlowNode> MMFlows::firstNode_() {
  switch (flowKind_) {
    case MMFlowKind::eJoin:
      return std::make_shared<MMStart>(7);
    case MMFlowKind::eRemoveUnattended:
      return std::make_shared<MMUSRemove>();
    case MMFlowKind::eAuthenticateHost:
      return std::make_shared<MMAuthenticateHost>();
    case MMFlowKind::eExpertInfo:
      return std::make_shared<MMGetExpertInfo>();
    case MMFlowKind::eUnattendedRequest: {
      bool canShow = false;
      std::shared_ptr<IUICustomerLauncher> ui = ui_();
      if (!ui || ui->dispatchQuery(MMCommand::eCanShowApproval, canShow).isError()) {
        ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s Unable to determine whether ui is available",
              u"MMFlows::startStateMachine()");
        canShow = false;
      }
      return std::make_shared<MMCustomerApproval>(5, canShow);
    }
    default:
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s Unknown MM Action %d", u"MMFlows::startStateMachine()",
            flowKind_);
      return nullptr;
  }
}

ZTEvent* MMFlows::eventFor_(int32_t pause) {
  switch (pause) {
    case MMResult::eWaitLogin:
      return &loginUIEvent_;
    case MMResult::eWaitMeetingId:
      return &meetingIdEvent_;
    case MMResult::eWaitReplaceNickname:
      return &replaceNicknameEvent_;
    case MMResult::eWaitNewNickname:
      return &newNicknameEvent_;
    case MMResult::eWaitNewAccessCode:
      return &newAccessCodeEvent_;
    case MMResult::eWaitJoinApproval:
      return &joinApprovalEvent_;
    default:
      return nullptr;
  }
}

bool MMFlows::waitForAnswer_(int32_t pause) {
  ZTEvent* event = eventFor_(pause);
  for (;;) {
    if (event->wait(kUiPollMs).getCode() == ZTError::eNoError) return true;
    if (cancel_ == 1) return false;
    if (!stop_) continue;
    if (pause != MMResult::eWaitJoinApproval) return false;
    // A stop while the customer is asked to approve counts as a refusal, never as a consent
    // nobody gave.
    std::lock_guard<std::mutex> lock(replyMutex_);
    uiEventCode_ = MMUIEvent::eJoinApproval;
    uiReply_.setInt32(u"USSessionOK", 1);
    return true;
  }
}

int32_t MMFlows::doFlow(const std::shared_ptr<FlowNode>& first) {
  FlowStateMachine engine(this, flowKind_, triggerKind_, callback_, data_);
  return drive(engine, engine.run(first));
}

int32_t MMFlows::drive(FlowStateMachine& engine, int32_t result) {
  while (result > MMResult::eTerminal) {
    if (!eventFor_(result)) {
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - unknown flow event received %d", u"MMFlows::doFlow()",
            result);
      return result;
    }
    if (!waitForAnswer_(result)) return MMResult::eEnd;
    int32_t code = 0;
    ZTContainer reply;
    {
      std::lock_guard<std::mutex> lock(replyMutex_);
      uiReply_.setInt32(u"FlowEvent", result);
      code = uiEventCode_;
      reply = uiReply_;
    }
    result = engine.resume(code, reply);
    if (result == MMResult::eError || result == MMResult::eEnd) return result;
    result = engine.run(nullptr);
  }
  return result;
}

void MMFlows::abort(int32_t cancelValue) {
  stop_ = true;
  cancel_ = cancelValue;
  unregister_();
}

void MMFlows::notifyMatchMakingEvent(int32_t event) {
  if (event != 1) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s received unknown match making event %d",
          u"MMFlows::notifyMatchMakingEvent()", event);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(replyMutex_);
    uiReply_.setBool(u"USRemoved", true);
  }
  joinApprovalEvent_.set();
}

std::shared_ptr<IUICustomerLauncher> MMFlows::ui_() {
  std::lock_guard<std::mutex> lock(mxUnregister_);
  return ui_ptr_;
}

void MMFlows::unregister_() {
  std::shared_ptr<IUICustomerLauncher> ui;
  {
    std::lock_guard<std::mutex> lock(mxUnregister_);
    ui.swap(ui_ptr_);
  }
  if (ui) ui->unregisterListener(shared_from_this());
}

int32_t MMFlows::sendCommand(int32_t id, int32_t value) {
  std::shared_ptr<IUICustomerLauncher> ui = ui_();
  return ui && !ui->dispatchCommand(id, value).isError() ? MMResult::eGoOn : MMResult::eUiError;
}

int32_t MMFlows::sendCommand(int32_t id, const ZTContainer& payload) {
  std::shared_ptr<IUICustomerLauncher> ui = ui_();
  return ui && !ui->dispatchCommand(id, payload).isError() ? MMResult::eGoOn : MMResult::eUiError;
}

int32_t MMFlows::sendCommand(int32_t id) {
  std::shared_ptr<IUICustomerLauncher> ui = ui_();
  return ui && !ui->dispatchCommand(id).isError() ? MMResult::eGoOn : MMResult::eUiError;
}

void MMFlows::signal_(int32_t code, ZTEvent& event, const ZTContainer* payload) {
  {
    std::lock_guard<std::mutex> lock(replyMutex_);
    uiEventCode_ = code;
    if (payload) uiReply_ = *payload;
  }
  event.set();
}

ZTResult MMFlows::verifyMeetingIdEvent(const ZTContainer& value) {
  signal_(MMUIEvent::eMeetingId, meetingIdEvent_, &value);
  return ZTError::eNoError;
}

ZTResult MMFlows::verifyLoginEvent(const ZTContainer& value) {
  signal_(MMUIEvent::eLogin, loginUIEvent_, &value);
  return ZTError::eNoError;
}

ZTResult MMFlows::USReplaceNicknameEvent(const ZTContainer& value) {
  signal_(MMUIEvent::eReplaceNickname, replaceNicknameEvent_, &value);
  return ZTError::eNoError;
}

ZTResult MMFlows::USVerifyChangeAccessCodeEvent(const ZTContainer& value) {
  signal_(MMUIEvent::eNewAccessCode, newAccessCodeEvent_, &value);
  return ZTError::eNoError;
}

ZTResult MMFlows::USVerifyChangeNicknameEvent(const ZTContainer& value) {
  signal_(MMUIEvent::eNewNickname, newNicknameEvent_, &value);
  return ZTError::eNoError;
}

ZTResult MMFlows::USShowConnectionPromptEvent(int32_t value) {
  {
    std::lock_guard<std::mutex> lock(replyMutex_);
    uiEventCode_ = MMUIEvent::eJoinApproval;
    uiReply_.setInt32(u"USSessionOK", value);
  }
  joinApprovalEvent_.set();
  return ZTError::eNoError;
}

ZTResult MMFlows::actionCancelledEvent(int32_t dialogId) {
  ZTEvent* event = nullptr;
  switch (dialogId) {
    case 27:
      event = &meetingIdEvent_;
      break;
    case 30:
      event = &loginUIEvent_;
      break;
    case 60:
      event = &newAccessCodeEvent_;
      break;
    case 63:
      event = &newNicknameEvent_;
      break;
    case 65:
      event = &joinApprovalEvent_;
      break;
    case 42:
    case 52:
    case 57:
    case 59:
      return ZTError::eNoError;
    default:
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s", u"Received cancel event for unknown dialog");
      return ZTError::eNoError;
  }
  signal_(MMUIEvent::eCancelled, *event, nullptr);
  return ZTError::eNoError;
}
