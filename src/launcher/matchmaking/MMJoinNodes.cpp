// Joining by support key: the prompt for the key, joinMeeting, the retries of a mistyped key, the
// version information when the session needs another build, and the server-error step.
#include "launcher/broker/BrokerMethods.h"
#include "launcher/matchmaking/MMNodes.h"
#include "launcher/storage/Preferences.h"
#include "runtime/core/ZTLog.h"

int32_t MMStart::enter() {
  if (data().meetingId == -1) {
    ZTString name;
    if (!Preferences::getCustomerName(name).isError()) data().customerName = name;
    setNext(std::make_shared<MMGetMeetingID>());
  } else {
    setNext(std::make_shared<MMVerifyMeetingID>(mode_));
  }
  return MMResult::eGoOn;
}

int32_t MMGetMeetingID::enter() {
  ZTContainer payload;
  payload.setString(u"CustomerName", data().customerName);
  if (sendUICommand(MMCommand::eGetMeetingId, payload) != MMResult::eGoOn) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - ui error", op());
    return MMResult::eUiError;
  }
  return MMResult::eWaitMeetingId;
}

int32_t MMGetMeetingID::onUIEvent(int32_t code, const ZTContainer& reply) {
  if (code == MMUIEvent::eCancelled) {
    if (callback()) callback()->actionCancelled(2);
    return MMResult::eGoOn;
  }
  reply.getInt64(u"MeetingID", data().meetingId);
  reply.getString(u"CustomerName", data().customerName);
  setNext(std::make_shared<MMVerifyMeetingID>(7));
  return MMResult::eGoOn;
}

namespace {

// The status the key prompt shows for a failed join.
int32_t promptStatusOf(int32_t code) {
  switch (code) {
    case 2024:
      return 5;
    case 7201:
      return 2;
    case 7202:
    case 7203:
      return 3;
    default:
      return 4;
  }
}

}  // namespace

void MMVerifyMeetingID::onBrokerReply(const ZTContainer& reply) {
  reply_ = reply;
  leave(MMResult::eJoined);
}

void MMVerifyMeetingID::onBrokerFailure(const ZTResult& result, const ZTContainer& reply) {
  lastError_ = result;
  reply_ = reply;
  leave(result.getCode() == 7207 ? MMResult::eWrongBuild : MMResult::eCallFailed);
}

int32_t MMVerifyMeetingID::enter() {
  ZTContainer status;
  status.setInt32(u"Status", 0);
  status.setInt64(u"MeetingID", data().meetingId);
  status.setBool(u"CloseDialog", false);
  sendUICommand(MMCommand::eMeetingIdStatus, status);

  ZTString machineId;
  Preferences::readString(u"UserId", ePrefUser, Preferences::productKey(), machineId);
  const ZTResult submitted = submitTask(
      BrokerMethods::joinMeeting(data().meetingId, machineId, data().origin, data().customerName, this));
  if (submitted.isError()) {
    lastError_ = submitted;
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - Couldn't join meeting", op());
    leave(MMResult::eCallFailed);
  }
  int32_t result = waitForLeave(200);
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - Support Key=%lld", op(), static_cast<long long>(data().meetingId));

  switch (result) {
    case MMResult::eJoined:
      reply_.setInt64(u"MeetingID", data().meetingId);
      reply_.setContainer(u"ActionParams", data().actionParams);
      if (data().customerName.isEmpty() != ZTStatus::eYes) reply_.setString(u"CustomerName", data().customerName);
      if (callback()) callback()->sessionJoined(reply_);
      status.setInt32(u"Status", 1);
      status.setBool(u"CloseDialog", true);
      break;
    case MMResult::eCallFailed:
      runSubFlow(std::make_shared<MMServerError>(kJoinFailedTitle, lastError_));
      afterFailure_(status);
      break;
    case MMResult::eWrongBuild:
      if (reply_.getInt32(u"Build", data().build).isError()) {
        ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - unable to retrieve build number after wrong build event",
              op());
        result = MMResult::eError;
      } else {
        setNext(std::make_shared<MMGetVersionInfo>());
        result = MMResult::eGoOn;
      }
      status.setBool(u"CloseDialog", true);
      break;
    case MMResult::eEnd:
      break;
    default:
      setNext(std::make_shared<MMServerError>(kJoinFailedTitle, lastError_));
      break;
  }
  sendUICommand(MMCommand::eMeetingIdStatus, status);
  return result;
}

void MMVerifyMeetingID::afterFailure_(ZTContainer& status) {
  int32_t restartReason = 0;
  data().actionParams.getInt32(u"RestartReason", restartReason);
  if (restartReason != 0 || mode_ == 5) {
    ZTContainer error;
    if (restartReason != 0) {
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - unable to rejoin meeting after %s", op(),
            restartReason == 1 ? u"reboot reconnect " : u"upgrade to service");
      error.setInt32(u"RestartReason", restartReason);
    }
    status.setInt32(u"Status", 1);
    status.setBool(u"CloseDialog", true);
    if (callback()) callback()->sessionJoinError(error);
    return;
  }
  status.setInt32(u"Status", promptStatusOf(lastError_.getCode()));
  if (--data().keyAttemptsLeft <= 0) {
    status.setBool(u"CloseDialog", true);
    if (callback()) callback()->sessionJoinError(ZTContainer());
    return;
  }
  status.setBool(u"CloseDialog", false);
  setNext(std::make_shared<MMGetMeetingID>());
}

void MMGetVersionInfo::onBrokerReply(const ZTContainer& reply) {
  reply_ = reply;
  reply_.setInt64(u"MeetingID", data().meetingId);
  leave(MMResult::eGoOn);
}

int32_t MMGetVersionInfo::enter() {
  if (submitTask(BrokerMethods::getVersionInfo(data().build, this)).isError()) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - Couldn't get version info", op());
    return MMResult::eError;
  }
  if (waitForLeave(200) != MMResult::eGoOn) return MMResult::eError;
  if (callback()) callback()->wrongBuild(reply_);
  return MMResult::eGoOn;
}

int32_t MMServerError::enter() {
  ZTContainer description;
  description.setInt32(u"Title", title_);
  description.setInt32(u"Error", error_.getCode());
  description.setInt32(u"MinutesLockedOutFor", lockoutMinutes_);
  if (error_.getCode() != 7403) return MMResult::eGoOn;
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - the expert's login has lapsed", op());
  const int32_t result = runSubFlow(std::make_shared<MMLogin>(0));
  if (result == MMResult::eLoginOk && followUp_) {
    setNext(followUp_);
    return MMResult::eLoginOk;
  }
  return result == MMResult::eEnd ? MMResult::eEnd : MMResult::eGoOn;
}
