#include "launcher/matchmaking/CMatchMakingManager.h"

#include "launcher/action/CAction.h"
#include "launcher/matchmaking/MMFlows.h"
#include "runtime/core/ZTLog.h"

CMatchMakingManager::CMatchMakingManager(int32_t sessionIndex) : sessionIndex_(sessionIndex) {}

CMatchMakingManager::~CMatchMakingManager() { cancel(); }

void CMatchMakingManager::setBAT(const ZTString& bat) {
  std::lock_guard<std::mutex> lock(mutex_);
  params_.setString(u"BAT", bat);
}

void CMatchMakingManager::setOwnerWnd(int32_t wnd) {
  std::lock_guard<std::mutex> lock(mutex_);
  params_.setInt32(u"OwnerWnd", wnd);
}

ZTContainer CMatchMakingManager::params() {
  std::lock_guard<std::mutex> lock(mutex_);
  return params_;
}

ZTResult CMatchMakingManager::setAction(const std::shared_ptr<CAction>& action) {
  if (!action) return ZTError::ePreconditionFailed;
  std::lock_guard<std::mutex> lock(mutex_);
  action_ptr_ = action;
  params_.setInt32(u"Action", action->getAction());
  params_.setInt32(u"Trigger", action->getTrigger());
  params_.setInt32(u"Download", action->getDownload());
  params_.setInt64(u"MeetingID", action->getMeetingID());
  if (action->params().memberCount() > 0) params_.setContainer(u"ActionParams", action->params());
  ZTString value;
  for (const char16_t* key : {u"SinkWnd", u"OwnerWnd"}) {
    int32_t number = 0;
    if (action->getArgument(key, value).isError() || value.toInt32(number).isError()) continue;
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Got argument %s=%s", key, value.c_str());
    params_.setInt32(key, number);
  }
  int64_t userId = 0;
  if (!action->getArgument(u"UserID", value).isError() && !value.toInt64(userId).isError()) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Got argument %s=%s", u"UserID", value.c_str());
    params_.setInt64(u"UserID", userId);
  }
  if (!action->getArgument(u"OrganizerEmail", value).isError()) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Got argument %s=%s", u"OrganizerEmail", value.c_str());
    params_.setString(u"OrganizerEmail", value);
  }
  return ZTError::eNoError;
}

std::shared_ptr<MMFlows> CMatchMakingManager::flow_() {
  std::lock_guard<std::mutex> lock(mutex_);
  return flow_ptr_;
}

std::shared_ptr<CAction> CMatchMakingManager::action_() {
  std::lock_guard<std::mutex> lock(mutex_);
  return action_ptr_;
}

ZTResult CMatchMakingManager::invoke() {
  static const char16_t kOp[] = u"CMatchMakingManager::invoke()";
  std::shared_ptr<CAction> action = action_();
  if (!action || !(action->isUnattendedSetupKind() || action->isSessionKind())) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s -unknown action requested, doing nothing as a result", kOp);
    return ZTError::eNoError;
  }
  std::shared_ptr<MMFlows> flow;
  ZTContainer params;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (flow_ptr_) {
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s attempting multiple MM flows in the same thread", kOp);
      return ZTError::eSomeError;
    }
    flow_ptr_ = flow = std::make_shared<MMFlows>();
    if (shutDown_) flow->abort(1);
    if (action->getAction() == CAction::eJoin && action->getMeetingID() > 0)
      params_.setInt64(u"MeetingID", action->getMeetingID());
    params = params_;
  }
  flow->startStateMachine(params, this, ui_, clock_);
  evPluginStopped_.set();
  return ZTError::eNoError;
}

ZTResult CMatchMakingManager::performAction() {
  ZTResult result = invoke();
  if (!result.isError()) {
    evPluginStopped_.wait(-1);
  } else {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - failed to launch plugin", u"CMatchMakingManager::performAction()");
    result = ZTError::eSomeError;
  }
  if (pluginStopped().isError()) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - failed to release plugin", u"CMatchMakingManager::performAction()");
    result = ZTError::eSomeError;
  }
  return result;
}

ZTResult CMatchMakingManager::pluginStopped() {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s", u"CMatchMakingManager::pluginStopped()");
  int32_t kind = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (action_ptr_) kind = action_ptr_->getAction();
    action_ptr_.reset();
    flow_ptr_.reset();
  }
  if (listener_) listener_->actionEndedEvent(kind);
  return ZTError::eNoError;
}

void CMatchMakingManager::cancel() {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - MatchMaking Plug-in - STOPPED", u"CMatchMakingManager::cancel()");
  evPluginStopped_.set();
}

void CMatchMakingManager::shutdown() {
  std::shared_ptr<MMFlows> flow;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    shutDown_ = true;
    flow = flow_ptr_;
  }
  if (flow) flow->abort(1);
  cancel();
}

void CMatchMakingManager::abortFlow(int32_t cancelValue) {
  if (std::shared_ptr<MMFlows> flow = flow_()) flow->abort(cancelValue);
}

void CMatchMakingManager::notifyMatchMakingEvent(int32_t event) {
  if (std::shared_ptr<MMFlows> flow = flow_()) flow->notifyMatchMakingEvent(event);
}

ZTResult CMatchMakingManager::sessionJoined(const ZTContainer& joinReply) {
  if (listener_) listener_->sessionJoinedEvent(joinReply);
  return ZTError::eNoError;
}

ZTResult CMatchMakingManager::sessionJoinError(const ZTContainer& reply) {
  if (listener_) listener_->sessionJoinErrorEvent(reply);
  return ZTError::eNoError;
}

ZTResult CMatchMakingManager::wrongBuild(const ZTContainer& versionInfo) {
  if (listener_) listener_->wrongBuildEvent(action_(), versionInfo);
  return ZTError::eNoError;
}

ZTResult CMatchMakingManager::unattendedSetup(const ZTContainer& record) {
  if (listener_ && action_()) listener_->unattendedSetupEvent(record);
  return ZTError::eNoError;
}

ZTResult CMatchMakingManager::unattendedRemoved(const ZTContainer& record) {
  if (listener_ && action_()) listener_->unattendedRemovedEvent(record);
  return ZTError::eNoError;
}

ZTResult CMatchMakingManager::actionCancelled(int32_t code) {
  if (listener_ && action_()) listener_->actionCancelledEvent(code);
  return ZTError::eNoError;
}
