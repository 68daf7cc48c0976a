// Unattended support in matchmaking: the customer's approval of an expert's request, polling for
// the expert's session, host authentication and the removal of unattended support.
#include "launcher/broker/BrokerMethods.h"
#include "launcher/matchmaking/MMNodes.h"
#include "launcher/storage/PasswordPrivacyManager.h"
#include "launcher/storage/Preferences.h"
#include "runtime/core/ZTLog.h"

namespace {

constexpr int32_t kPollWindowMs = 60000;
constexpr int32_t kPollIntervalMs = 1000;
constexpr int32_t kCancelledUnattended = 14;

}  // namespace

int32_t MMCustomerApproval::enter() {
  const ZTContainer& params = data().actionParams;
  bool present = false, already = false;
  ZTString hat;
  if (params.getBool(u"IsUserPresent", present).isError() || params.getString(u"HAT", hat).isError() ||
      params.getInt64(u"ExpertKey", expertKey_).isError())
    return MMResult::eEnd;
  data().hat = hat;
  if (params.getBool(u"AlreadyAcceptedRequest", already).isError()) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - missing AlreadyAccepted", op());
    return MMResult::eEnd;
  }
  if (!present || already) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s bUserPresent = %s, bAlreadyAccepted = %s", op(),
          present ? u"true" : u"false", already ? u"true" : u"false");
    return sendConnectionAccepted_(true);
  }
  if (!uiAvailable_) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - user cannot interact with ui, starting session", op());
    data().actionParams.setInt32(u"USSessionOK", 3);
    return sendConnectionAccepted_(true);
  }
  ZTString email, name;
  if (params.getString(u"ExpertEmail", email).isError()) return MMResult::eEnd;
  Preferences::getExpertName(name);
  ZTContainer question;
  question.setString(u"EMail", email);
  question.setString(u"Name", name);
  if (sendUICommand(MMCommand::eShowApproval, question) == MMResult::eGoOn) return MMResult::eWaitJoinApproval;
  // The customer is there and was to be asked: a question that never reached the screen is no
  // approval.
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - error dispatching command to ui customer launcher", op());
  return sendConnectionAccepted_(false);
}

int32_t MMCustomerApproval::onUIEvent(int32_t code, const ZTContainer& reply) {
  bool removed = false;
  if (!reply.getBool(u"USRemoved", removed).isError() && removed) {
    sendUICommand(MMCommand::eRequestWithdrawn);
    if (callback()) callback()->actionCancelled(kCancelledUnattended);
    return MMResult::eGoOn;
  }
  int32_t answer = -1;
  if (!reply.getInt32(u"USSessionOK", answer).isError()) data().actionParams.setInt32(u"USSessionOK", answer);
  if (code == MMUIEvent::eJoinApproval) {
    if (answer == 0 || answer == 2) {
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - customer approved start of unattended support session", op());
      return sendConnectionAccepted_(true);
    }
    return sendConnectionAccepted_(false);
  }
  if (code == MMUIEvent::eCancelled) return sendConnectionAccepted_(false);
  return MMResult::eGoOn;
}

void MMCustomerApproval::onBrokerFailure(const ZTResult& result, const ZTContainer& reply) {
  switch (result.getCode()) {
    case 7707:
      leave(reply.getInt32(u"RequiredBuildNumber", data().build).isError() ? MMResult::eError : MMResult::eWrongBuild);
      return;
    case 7701:
      if (sendUICommand(MMCommand::eRequestWithdrawn) != MMResult::eGoOn)
        ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - ui error", op());
      leave(MMResult::eEnd);
      return;
    default:
      leave(MMResult::eEnd);
  }
}

int32_t MMCustomerApproval::sendConnectionAccepted_(bool accepted) {
  static const char16_t kOp[] = u"MMCustomerApproval::sendConnectionAccepted_()";
  if (!callback()) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - pListener is NULL", kOp);
    return MMResult::eError;
  }
  if (data().hat.isEmpty() == ZTStatus::eYes) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - empty hat ", kOp);
    return MMResult::eError;
  }
  if (submitTask(BrokerMethods::acceptConnection(data().hat, accepted ? 0 : 1, expertKey_, accepted, this))
          .isError()) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - Couldn't send connectionRefused", kOp);
    return MMResult::eError;
  }
  const int32_t result = waitForLeave(200);
  if (result == MMResult::eWrongBuild) {
    setNext(std::make_shared<MMGetVersionInfo>());
    return MMResult::eGoOn;
  }
  if (result == MMResult::eEnd) {
    callback()->actionCancelled(kCancelledUnattended);
    return MMResult::eGoOn;
  }
  if (accepted)
    setNext(std::make_shared<MMPollForJoin>(mode_, data().clock));
  else
    callback()->actionCancelled(kCancelledUnattended);
  return result;
}

MMPollForJoin::MMPollForJoin(int32_t mode, const std::shared_ptr<FlowClock>& clock)
    : FlowNode(u"MMPollForJoin::enter()"), mode_(mode), clock_(clock), deadlineMs_(clock->nowMs() + kPollWindowMs) {}

ZTResult MMPollForJoin::poll_() {
  if (!callback()) return ZTError::ePreconditionFailed;
  clock_->sleepMs(kPollIntervalMs);
  if (clock_->nowMs() >= deadlineMs_) {
    leave(MMResult::eEnd);
    return ZTError::eTimeout;
  }
  int64_t expertKey = -1;
  if (data().actionParams.getInt64(u"ExpertKey", expertKey).isError()) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s no expertKey found in the repository", op());
    return ZTError::eSomeError;
  }
  return submitTask(BrokerMethods::pollForSessionJoin(data().hat, expertKey, this));
}

void MMPollForJoin::onBrokerReply(const ZTContainer& reply) {
  int64_t meetingId = -1;
  if (reply.getInt64(u"MeetingID", meetingId).isError()) {
    leave(MMResult::eEnd);
    return;
  }
  if (meetingId >= 0) {
    data().meetingId = meetingId;
    leave(MMResult::eGoOn);
    return;
  }
  // Not yet: ask again. A poll that cannot be sent ends the wait instead of leaving it open.
  const ZTResult again = poll_();
  if (again.isError() && !hasLeft()) {
    lastError_ = again;
    leave(MMResult::eCallFailed);
  }
}

void MMPollForJoin::onBrokerFailure(const ZTResult& result, const ZTContainer&) {
  switch (result.getCode()) {
    case 7701:
      sendUICommand(MMCommand::eRequestWithdrawn);
      leave(MMResult::eEnd);
      return;
    case 7708:
      leave(MMResult::eEnd);
      return;
    default:
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - unknown broker response code %d", op(), result.getCode());
      lastError_ = result;
      leave(MMResult::eError);
  }
}

int32_t MMPollForJoin::enter() {
  if (data().hat.isEmpty() == ZTStatus::eYes) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - empty hat ", op());
    return MMResult::eError;
  }
  int32_t result;
  const ZTResult first = poll_();
  if (first.getCode() == ZTError::eTimeout) {
    result = MMResult::eEnd;
  } else if (first.isError()) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - Couldn't join unattended session.", op());
    lastError_ = first;
    result = MMResult::eCallFailed;
  } else {
    result = waitForLeave(500);
  }
  if (result == MMResult::eGoOn) {
    setNext(std::make_shared<MMStart>(mode_));
    return MMResult::eGoOn;
  }
  if (callback()) callback()->actionCancelled(kCancelledUnattended);
  if (result == MMResult::eEnd) return MMResult::eGoOn;
  ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - cancelling unattended session request", op());
  setNext(std::make_shared<MMServerError>(kUnattendedFailedTitle, lastError_, 5));
  return result;
}

void MMUSRemove::onBrokerReply(const ZTContainer&) {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s", u"Unattended support successfully unentitled");
  leave(MMResult::eGoOn);
}

int32_t MMUSRemove::enter() {
  data().actionParams.getString(u"HAT", data().hat);
  int64_t expertKey = -1;
  Preferences::getExpertKey(expertKey);
  PasswordPrivacyManager::clearPasswordPrivacy();
  Preferences::clearUnattendedSettings();

  int32_t result = MMResult::eGoOn;
  if (data().hat.isEmpty() == ZTStatus::eYes) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - missing hat", op());
    result = MMResult::eEnd;
  } else {
    BrokerMethods::UnentitleRequest request;
    request.hat = data().hat;
    request.expertKey = expertKey;
    request.unregister = true;
    request.unentitleReason = 0;
    request.machineKey = 0;
    if (submitTask(BrokerMethods::unentitleExpert(request, this)).isError()) {
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - Couldn't unentitle the expert", op());
      result = MMResult::eError;
    } else {
      result = waitForLeave(200) == MMResult::eError ? MMResult::eError : MMResult::eGoOn;
    }
  }
  if (callback()) callback()->unattendedRemoved(ZTContainer());
  return result;
}

bool loadStoredUnattendedValues(MMFlowData& data) {
  return !Preferences::getMachineKey(data.machineKey).isError() &&
         !Preferences::getMachineSecret(data.machineSecret).isError() &&
         !Preferences::getExpertEmail(data.expertEmail).isError() &&
         !Preferences::getExpertName(data.expertName).isError() &&
         !Preferences::getExpertKey(data.expertKey).isError() && !Preferences::getAccess(data.access).isError();
}

void MMAuthenticateHost::onBrokerReply(const ZTContainer& reply) {
  if (reply.getString(u"HAT", data().hat).isError() ||
      reply.getString(u"PresenceDomain", data().presenceDomain).isError()) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - %s not included in response", op(), u"HAT");
    leave(MMResult::eError);
    return;
  }
  leave(MMResult::eGoOn);
}

void MMAuthenticateHost::onBrokerFailure(const ZTResult& result, const ZTContainer&) {
  switch (result.getCode()) {
    case 2024:
      leave(MMResult::eHostTimedOut);
      return;
    case 7101:
    case 7705:
    case 7709:
      leave(MMResult::eNotEntitled);
      return;
    default:
      leave(MMResult::eError);
  }
}

int32_t MMAuthenticateHost::failureTail_(int32_t result) {
  int32_t state = 2;
  if (result == MMResult::eNotEntitled) {
    setNext(std::make_shared<MMUSRemove>());
    state = 6;
  }
  if (callback()) {
    ZTContainer record;
    record.setInt32(u"SetupState", state);
    record.setBool(u"InitialSetup", false);
    callback()->unattendedSetup(record);
  }
  return MMResult::eGoOn;
}

int32_t MMAuthenticateHost::enter() {
  if (!loadStoredUnattendedValues(data())) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - Unattended support not enabled", op());
    return failureTail_(MMResult::eError);
  }
  if (submitTask(BrokerMethods::authenticateHost(data().machineKey, data().machineSecret, this)).isError()) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - Couldn't authenticate host", op());
    return failureTail_(MMResult::eError);
  }
  const int32_t result = waitForLeave(200);
  if (result != MMResult::eGoOn) return failureTail_(result);
  if (engine()->flowKind() == 3 && callback()) {
    ZTContainer record;
    record.setInt32(u"SetupState", 1);
    record.setBool(u"InitialSetup", false);
    record.setString(u"HAT", data().hat);
    record.setString(u"PresenceDomain", data().presenceDomain);
    record.setBool(u"UnattendedBlocked", data().access);
    callback()->unattendedSetup(record);
  }
  return MMResult::eGoOn;
}
