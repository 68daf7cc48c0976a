// One matchmaking flow: reads the action's parameters, listens to the launcher UI while the flow
// runs, picks the first node by action, runs the engine and parks it while the customer answers a
// dialog. Abort ends a parked flow within one test interval.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "ipc/customer/UICustomerLauncherIpc.h"
#include "launcher/matchmaking/FlowNode.h"
#include "processes/rpc/IRemotable.h"

namespace MMFlowKind {
inline constexpr int32_t eJoin = 0;
inline constexpr int32_t eUnknown = 1;
inline constexpr int32_t eRemoveUnattended = 2;
inline constexpr int32_t eAuthenticateHost = 3;
inline constexpr int32_t eExpertInfo = 4;
inline constexpr int32_t eUnattendedRequest = 5;
}  // namespace MMFlowKind

class MMFlows final : public CRemotableObject<IUICustomerLauncherListener>,
                      public std::enable_shared_from_this<MMFlows> {
 public:
  MMFlows();
  ~MMFlows() override;

  // Returns when the flow has ended; the final node result.
  int32_t startStateMachine(const ZTContainer& params, IFlowCallback* callback,
                            const std::shared_ptr<IUICustomerLauncher>& ui, const std::shared_ptr<FlowClock>& clock);
  int32_t doFlow(const std::shared_ptr<FlowNode>& first);
  // Carries an engine (the flow's or a sub-flow's) through its pauses for the launcher UI.
  int32_t drive(FlowStateMachine& engine, int32_t result);
  void abort(int32_t cancelValue);
  void notifyMatchMakingEvent(int32_t event);

  // 0 when the UI took the command, 11 when it failed or no UI listens.
  int32_t sendCommand(int32_t id, int32_t value);
  int32_t sendCommand(int32_t id, const ZTContainer& payload);
  int32_t sendCommand(int32_t id);

  ZTResult verifyMeetingIdEvent(const ZTContainer& value) override;
  ZTResult verifyLoginEvent(const ZTContainer& value) override;
  ZTResult USReplaceNicknameEvent(const ZTContainer& value) override;
  ZTResult USVerifyChangeAccessCodeEvent(const ZTContainer& value) override;
  ZTResult USVerifyChangeNicknameEvent(const ZTContainer& value) override;
  ZTResult USShowConnectionPromptEvent(int32_t value) override;
  ZTResult actionCancelledEvent(int32_t dialogId) override;

  ZTResult exitEvent() override { return ZTError::eNoError; }
  ZTResult updateConnectionStatusEvent() override { return ZTError::eNoError; }
  ZTResult actionJoinEvent() override { return ZTError::eNoError; }
  ZTResult showAskUpdateEvent(bool) override { return ZTError::eNoError; }
  ZTResult actionConnectEvent() override { return ZTError::eNoError; }
  ZTResult sessionEndedDialogCloseEvent(bool) override { return ZTError::eNoError; }
  ZTResult USSetupEvent() override { return ZTError::eNoError; }
  ZTResult USVerifyRegisterEvent(const ZTContainer&) override { return ZTError::eNoError; }
  ZTResult USBlockAccessEvent(bool) override { return ZTError::eNoError; }
  ZTResult USScheduleAccessEvent() override { return ZTError::eNoError; }
  ZTResult USRemoteRepInfoEvent() override { return ZTError::eNoError; }
  ZTResult USRemoteRepInfoDoneEvent() override { return ZTError::eNoError; }
  ZTResult USRepRequestToInstallEvent(const ZTContainer&) override { return ZTError::eNoError; }
  ZTResult USReplaceRepresentativeEvent(bool) override { return ZTError::eNoError; }
  ZTResult USChangeAccessCodeEvent() override { return ZTError::eNoError; }
  ZTResult USVerifyChangeAccessCodeStatusDoneEvent() override { return ZTError::eNoError; }
  ZTResult USChangeNicknameEvent() override { return ZTError::eNoError; }
  ZTResult USShowUpdateStoredPasswordDialogEvent() override { return ZTError::eNoError; }
  ZTResult USUpdateStoredPasswordResponseEvent(const ZTContainer&) override { return ZTError::eNoError; }
  ZTResult USRemoveUnattendedSupportEvent() override { return ZTError::eNoError; }
  ZTResult logoffEvent() override { return ZTError::eNoError; }
  ZTResult qbnUSSetUpEvent(bool) override { return ZTError::eNoError; }
  ZTResult qbnJoinEvent() override { return ZTError::eNoError; }

 private:
  std::shared_ptr<FlowNode> firstNode_();
  ZTEvent* eventFor_(int32_t pause);
  // Waits for the UI answer to `pause`; false when the flow is to end.
  bool waitForAnswer_(int32_t pause);
  void signal_(int32_t code, ZTEvent& event, const ZTContainer* payload);
  void unregister_();
  std::shared_ptr<IUICustomerLauncher> ui_();

  ZTEvent loginUIEvent_{u"loginUIEvent"};
  ZTEvent meetingIdEvent_{u"meetingIdEvent"};
  ZTEvent replaceNicknameEvent_{u"replaceNicknameEvent"};
  ZTEvent newNicknameEvent_{u"newNicknameEvent"};
  ZTEvent newAccessCodeEvent_{u"newAccessCodeEvent"};
  ZTEvent joinApprovalEvent_{u"joinApprovalEvent"};

  std::mutex replyMutex_;
  int32_t uiEventCode_ = 0;
  ZTContainer uiReply_;
  std::atomic<int32_t> cancel_{0};
  std::atomic<bool> stop_{false};

  std::mutex mxUnregister_;  // "MMFlows::_mxUnregister"
  std::shared_ptr<IUICustomerLauncher> ui_ptr_;

  int32_t flowKind_ = MMFlowKind::eUnknown;
  int32_t triggerKind_ = 3;
  IFlowCallback* callback_ = nullptr;
  std::shared_ptr<MMFlowData> data_ = std::make_shared<MMFlowData>();
  bool uiAvailable_ = false;
};
