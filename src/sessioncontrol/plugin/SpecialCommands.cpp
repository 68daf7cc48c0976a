#include "sessioncontrol/plugin/SpecialCommands.h"

#include "sessioncontrol/records/SessionRecords.h"

namespace {
constexpr int32_t kSpecialCommandType = 0;
constexpr int32_t kRequest = 1;
constexpr int32_t kReboot = 3;
constexpr int32_t kNoReboot = 4;
constexpr int32_t kUpgradeToService = 6;
constexpr int32_t kSetupUnattended = 7;
constexpr int32_t kBlockScreenPlayback = 8;

ZTResult callOr(const std::function<ZTResult(int32_t, int32_t, const ZTContainer&)>& hook, int32_t command,
                int32_t publisher, const ZTContainer& data) {
  return hook ? hook(command, publisher, data) : ZTResult(ZTError::eNoError);
}

bool isCommandEvent(int32_t kind) {
  return kind == CoreEventKind::eSharedCommandReceived || kind == CoreEventKind::eSharedCommandStatus;
}
}  // namespace

// --- RequestCommand --------------------------------------------------------------------------

RequestCommand::RequestCommand(std::shared_ptr<ISharedCommands> commands, Hooks hooks)
    : commands_(std::move(commands)), hooks_(std::move(hooks)) {}

ZTResult RequestCommand::request(const ZTContainer& data, int32_t participant) {
  return commands_->publishCommandToParticipant(kRequest, kSpecialCommandType, data, participant);
}

ZTResult RequestCommand::answerRequest(int32_t command, int32_t publisher, int32_t status, const ZTContainer& params) {
  ZTContainer info;
  RequestInfo::setStatus(info, status);
  RequestInfo::setParams(info, params);
  return commands_->publishStatus(command, publisher, info);
}

ZTResult RequestCommand::handleCoreEvent(const CCoreEvent& event) {
  const int32_t kind = event.getKind();
  if (kind == CoreEventKind::eSharedCommandReceived) {
    const CCorePublishedInfo info = event.getPublishedInfo();
    const ZTContainer data = info.getData();
    ZTResult result = callOr(hooks_.onRequest, info.getCommand(), info.getPublisher(), data);
    if (result.isError()) {
      const ZTResult answered = answerRequest(info.getCommand(), info.getPublisher(), kFailed, data);
      if (answered.isError()) result.appendResult(answered, ZT_HERE);
    }
    return result;
  }
  if (kind == CoreEventKind::eSharedCommandStatus) {
    const CCorePublishedInfo info = event.getPublishedInfo();
    const ZTContainer answer = info.getData();
    const ZTContainer params = RequestInfo::getParams(answer);
    ZTResult result = ZTError::eNoError;
    switch (RequestInfo::getStatus(answer)) {
      case kAccepted: result = callOr(hooks_.onAccepted, info.getCommand(), info.getPublisher(), params); break;
      case kRefused: result = callOr(hooks_.onRefused, info.getCommand(), info.getPublisher(), params); break;
      case kFailed: result = callOr(hooks_.onFailed, info.getCommand(), info.getPublisher(), params); break;
      default: break;
    }
    const ZTResult removed = commands_->removeCommand(info.getCommand());
    if (removed.isError()) ztLogResultAt(ZTLogLevel::eWarning, removed, ZT_HERE);
    return result;
  }
  if (kind == CoreEventKind::eSharedCommandTimeout) {
    return hooks_.onTimeout ? hooks_.onTimeout(event.getCommand()) : ZTResult(ZTError::eNoError);
  }
  return ZTError::eNoError;
}

// --- RebootResponseCommand -------------------------------------------------------------------

RebootResponseCommand::RebootResponseCommand(std::shared_ptr<ISharedCommands> commands, Hooks hooks)
    : commands_(std::move(commands)), hooks_(std::move(hooks)) {}

ZTResult RebootResponseCommand::reply(bool reboot, int32_t requester) {
  return commands_->publishCommandToParticipant(reboot ? kReboot : kNoReboot, kSpecialCommandType, ZTContainer(), requester);
}

ZTResult RebootResponseCommand::handleCoreEvent(const CCoreEvent& event) {
  const int32_t kind = event.getKind();
  if (isCommandEvent(kind)) {
    const CCorePublishedInfo info = event.getPublishedInfo();
    const int32_t command = info.getCommand();
    if (command != kReboot && command != kNoReboot) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    if (kind == CoreEventKind::eSharedCommandStatus) return commands_->removeCommand(command);
    const auto& hook = command == kReboot ? hooks_.onReboot : hooks_.onNoReboot;
    const ZTResult result = hook ? hook(info.getPublisher()) : ZTResult(ZTError::eNoError);
    const ZTResult answered = commands_->publishStatus(command, info.getPublisher(), ZTContainer());
    if (answered.isError()) ztLogResultAt(ZTLogLevel::eWarning, answered, ZT_HERE);
    return result;
  }
  if (kind == CoreEventKind::eSharedCommandTimeout && event.getCommand() == kReboot && hooks_.onTimeout) {
    return hooks_.onTimeout(kReboot);
  }
  return ZTError::eNoError;
}

// --- UpgradeToServiceCommand -----------------------------------------------------------------

UpgradeToServiceCommand::UpgradeToServiceCommand(std::shared_ptr<ISharedCommands> commands,
                                                 std::function<ZTResult()> onUpgrade,
                                                 std::function<ZTResult(int32_t status)> onAnswer,
                                                 CommandTimeoutHandler onTimeout)
    : FireWithManualResponseRPC(
          kUpgradeToService, std::move(commands),
          [onUpgrade](int32_t, const ZTContainer&) { return onUpgrade ? onUpgrade() : ZTResult(ZTError::eNoError); },
          [onAnswer](const ZTContainer& status) {
            return onAnswer ? onAnswer(corepayload::readInt32(status, u"Status", ZT_HERE))
                            : ZTResult(ZTError::eNoError);
          },
          std::move(onTimeout)) {}

ZTResult UpgradeToServiceCommand::answerStatus(int32_t status) {
  ZTContainer data;
  data.setInt32(u"Status", status);
  return answerStored(data);
}

// --- SetupUnattendedCommand ------------------------------------------------------------------

SetupUnattendedCommand::SetupUnattendedCommand(std::shared_ptr<ISharedCommands> commands, Hooks hooks)
    : commands_(std::move(commands)), hooks_(std::move(hooks)), lock_(u"SetupUnattendedCommand::_lock") {}

int32_t SetupUnattendedCommand::requester() {
  ZTGuard<ZTMutex> guard(&lock_);
  return requester_;
}

ZTResult SetupUnattendedCommand::answer(const ZTContainer& data) {
  return commands_->publishStatus(kSetupUnattended, requester(), data);
}

ZTResult SetupUnattendedCommand::handleCoreEvent(const CCoreEvent& event) {
  const int32_t kind = event.getKind();
  if (isCommandEvent(kind)) {
    const CCorePublishedInfo info = event.getPublishedInfo();
    if (info.getCommand() != kSetupUnattended) return ZTError::eNoError;
    if (kind == CoreEventKind::eSharedCommandReceived) {
      {
        ZTGuard<ZTMutex> guard(&lock_);
        requester_ = info.getPublisher();
      }
      return hooks_.onSetup ? hooks_.onSetup(info.getPublisher()) : ZTResult(ZTError::eNoError);
    }
    ZTResult result = hooks_.onAnswer ? hooks_.onAnswer(info.getData()) : ZTResult(ZTError::eNoError);
    const ZTResult removed = commands_->removeCommand(kSetupUnattended);
    if (removed.isError()) result.appendResult(removed, ZT_HERE);
    return result;
  }
  if (kind == CoreEventKind::eSharedCommandTimeout && event.getCommand() == kSetupUnattended && hooks_.onTimeout) {
    return hooks_.onTimeout(kSetupUnattended);
  }
  return ZTError::eNoError;
}

// --- BlockScreenPlaybackCommand --------------------------------------------------------------

BlockScreenPlaybackCommand::BlockScreenPlaybackCommand(std::shared_ptr<ISharedCommands> commands, Hooks hooks)
    : commands_(std::move(commands)), hooks_(std::move(hooks)), lock_(u"BlockScreenPlaybackCommand::_lock") {}

bool BlockScreenPlaybackCommand::blocked() {
  ZTGuard<ZTMutex> guard(&lock_);
  return blocked_;
}

ZTResult BlockScreenPlaybackCommand::publish(bool blocked, bool unattendedSetup) {
  {
    ZTGuard<ZTMutex> guard(&lock_);
    blocked_ = blocked;
  }
  ZTContainer data;
  data.setBool(u"Blocked", blocked);
  data.setBool(u"UnattendedSetup", unattendedSetup);
  return commands_->publishCommandToAll(kBlockScreenPlayback, kSpecialCommandType, data);
}

ZTResult BlockScreenPlaybackCommand::handleCoreEvent(const CCoreEvent& event) {
  const int32_t kind = event.getKind();
  if (isCommandEvent(kind)) {
    const CCorePublishedInfo info = event.getPublishedInfo();
    if (info.getCommand() != kBlockScreenPlayback) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    if (kind == CoreEventKind::eSharedCommandStatus) {
      ZTResult result = commands_->removeCommand(kBlockScreenPlayback);
      if (hooks_.onAnswer) result.appendResult(hooks_.onAnswer(blocked()), ZT_HERE);
      return result;
    }
    const ZTContainer data = info.getData();
    const bool isBlocked = corepayload::readBool(data, u"Blocked", ZT_HERE);
    const bool unattendedSetup = corepayload::readBool(data, u"UnattendedSetup", ZT_HERE);
    {
      ZTGuard<ZTMutex> guard(&lock_);
      blocked_ = isBlocked;
    }
    ZTResult result = hooks_.onBlock ? hooks_.onBlock(isBlocked, unattendedSetup) : ZTResult(ZTError::eNoError);
    result.appendResult(commands_->publishStatus(kBlockScreenPlayback, info.getPublisher(), ZTContainer()), ZT_HERE);
    return result;
  }
  if (kind == CoreEventKind::eSharedCommandTimeout) {
    return event.getCommand() == kBlockScreenPlayback ? ztErrorAt(ZTError::eUnexpected, ZT_HERE)
                                                      : ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  }
  return ZTError::eNoError;
}
