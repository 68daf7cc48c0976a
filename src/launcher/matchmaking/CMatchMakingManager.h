// The matchmaking of one broker-action thread: turns its action into the flow's parameters, runs
// one flow at a time to its end and passes the flow's outcomes to the thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "ipc/customer/UICustomerLauncherIpc.h"
#include "launcher/matchmaking/BrokerActionListener.h"
#include "launcher/matchmaking/MMFlowData.h"
#include "runtime/sync/ZTEvent.h"

class CAction;
class MMFlows;

class CMatchMakingManager final : public IFlowCallback {
 public:
  explicit CMatchMakingManager(int32_t sessionIndex);
  ~CMatchMakingManager() override;
  CMatchMakingManager(const CMatchMakingManager&) = delete;
  CMatchMakingManager& operator=(const CMatchMakingManager&) = delete;

  void setListener(IBrokerActionListener* listener) { listener_ = listener; }
  void setBAT(const ZTString& bat);
  void setOwnerWnd(int32_t wnd);
  void setUIClient(const std::shared_ptr<IUICustomerLauncher>& ui) { ui_ = ui; }
  void setClock(const std::shared_ptr<FlowClock>& clock) { clock_ = clock; }
  ZTResult setAction(const std::shared_ptr<CAction>& action);

  // Returns when the flow has ended.
  ZTResult performAction();
  ZTResult invoke();
  ZTResult pluginStopped();
  void cancel();
  // Ends the running flow, and any flow not yet begun before it begins.
  void shutdown();

  // Toward the running flow, when there is one.
  void abortFlow(int32_t cancelValue);
  void notifyMatchMakingEvent(int32_t event);

  ZTContainer params();

  ZTResult sessionJoined(const ZTContainer& joinReply) override;
  ZTResult sessionJoinError(const ZTContainer& reply) override;
  ZTResult wrongBuild(const ZTContainer& versionInfo) override;
  ZTResult unattendedSetup(const ZTContainer& record) override;
  ZTResult unattendedRemoved(const ZTContainer& record) override;
  ZTResult actionCancelled(int32_t code) override;

 private:
  std::shared_ptr<MMFlows> flow_();
  std::shared_ptr<CAction> action_();

  int32_t sessionIndex_;
  IBrokerActionListener* listener_ = nullptr;
  std::mutex mutex_;  // "CMatchMakingManager": the parameters, the action and the flow
  std::shared_ptr<CAction> action_ptr_;
  std::shared_ptr<MMFlows> flow_ptr_;
  ZTContainer params_;
  bool shutDown_ = false;
  std::shared_ptr<IUICustomerLauncher> ui_;
  std::shared_ptr<FlowClock> clock_;
  ZTEvent evPluginStopped_{u"CMatchMakingManager::_evPluginStopped"};
};
