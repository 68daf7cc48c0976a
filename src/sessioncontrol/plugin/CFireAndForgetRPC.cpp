#include "sessioncontrol/plugin/CFireAndForgetRPC.h"

#include "sessioncontrol/core/CCoreSession.h"

namespace {
constexpr int32_t kHandlerCommandType = 0;
}  // namespace

// --- CoreSharedCommands ----------------------------------------------------------------------

ZTResult CoreSharedCommands::publishCommandToAll(int32_t commandId, int32_t commandType, const ZTContainer& data) {
  if (!core_ || !core_->isInitialised()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return core_->getSharedCommandManager()->publishCommandToAll(commandId, commandType, data);
}

ZTResult CoreSharedCommands::publishCommandToParticipant(int32_t commandId, int32_t commandType,
                                                         const ZTContainer& data, int32_t participant) {
  if (!core_ || !core_->isInitialised()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return core_->getSharedCommandManager()->publishCommandToParticipant(commandId, commandType, data, participant);
}

ZTResult CoreSharedCommands::publishStatus(int32_t commandId, int32_t publisher, const ZTContainer& status) {
  if (!core_ || !core_->isInitialised()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return core_->getSharedCommandManager()->publishStatus(commandId, publisher, status);
}

ZTResult CoreSharedCommands::removeCommand(int32_t commandId) {
  if (!core_ || !core_->isInitialised()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return core_->getSharedCommandManager()->removeCommand(commandId);
}

// --- typed forms -----------------------------------------------------------------------------

ZTResult commandform::BoolValue::call(const Handler& handler, const CCorePublishedInfo& info) {
  return handler(corepayload::readBool(info.getData(), u"Value", ZT_HERE));
}

ZTResult commandform::StringValue::call(const Handler& handler, const CCorePublishedInfo& info) {
  return handler(corepayload::readString(info.getData(), u"Value", ZT_HERE));
}

ZTResult commandform::Status::call(const Handler& handler, const CCorePublishedInfo& info) {
  return handler(corepayload::readInt32(info.getData(), u"Status", ZT_HERE));
}

// --- CFireAndForgetRPC -----------------------------------------------------------------------

CFireAndForgetRPC::CFireAndForgetRPC(int32_t id, std::shared_ptr<ISharedCommands> commands,
                                     CommandTimeoutHandler onTimeout)
    : id_(id), commands_(std::move(commands)), onTimeout_(std::move(onTimeout)), lock_(u"CFireAndForgetRPC::_lock") {}

bool CFireAndForgetRPC::canSend() {
  ZTGuard<ZTMutex> guard(&lock_);
  return canSend_;
}

bool CFireAndForgetRPC::sendPending() {
  ZTGuard<ZTMutex> guard(&lock_);
  return sendPending_;
}

ZTResult CFireAndForgetRPC::publish(const ZTContainer& data, int32_t participant) {
  return participant == 0 ? commands_->publishCommandToAll(id_, kHandlerCommandType, data)
                          : commands_->publishCommandToParticipant(id_, kHandlerCommandType, data, participant);
}

ZTResult CFireAndForgetRPC::sendTo(const ZTContainer& data, int32_t participant) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (!canSend_) {
    keepPending(data, participant);
    return ZTError::eNoError;
  }
  const ZTResult r = publish(data, participant);
  // A refused publication is not in flight: no answer would ever free the handler.
  if (!r.isError()) canSend_ = false;
  return r;
}

ZTResult CFireAndForgetRPC::send(const ZTContainer& data) { return sendTo(data, 0); }

void CFireAndForgetRPC::keepPending(const ZTContainer& data, int32_t participant) {
  pendingData_ = data;
  pendingRecipient_ = participant;
  sendPending_ = true;
}

ZTResult CFireAndForgetRPC::answer(int32_t publisher) { return answer(ZTContainer(), publisher); }

ZTResult CFireAndForgetRPC::answer(const ZTContainer& data, int32_t publisher) {
  return commands_->publishStatus(id_, publisher, data);
}

ZTResult CFireAndForgetRPC::release(bool removeIt) {
  ZTResult result = ZTError::eNoError;
  ZTGuard<ZTMutex> guard(&lock_);
  // A timed-out command is gone from the manager already.
  if (removeIt) {
    const ZTResult removed = commands_->removeCommand(id_);
    if (removed.isError()) result.appendResult(removed, ZT_HERE);
  }
  canSend_ = true;
  if (sendPending_) {
    sendPending_ = false;
    const ZTContainer data = pendingData_;
    pendingData_ = ZTContainer();
    const ZTResult sent = publish(data, pendingRecipient_);
    if (sent.isError()) {
      result.appendResult(sent, ZT_HERE);
    } else {
      canSend_ = false;
    }
  }
  return result;
}

ZTResult CFireAndForgetRPC::handleCoreEvent(const CCoreEvent& event) {
  const int32_t kind = event.getKind();
  if (kind == CoreEventKind::eSharedCommandReceived || kind == CoreEventKind::eSharedCommandStatus) {
    const CCorePublishedInfo info = event.getPublishedInfo();
    if (info.getCommand() != id_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    if (kind == CoreEventKind::eSharedCommandStatus) return release(true);
    ZTResult result = onReceived(info);
    const ZTResult answered = answer(info.getPublisher());
    if (answered.isError()) result.appendResult(answered, ZT_HERE);
    return result;
  }
  if (kind == CoreEventKind::eSharedCommandTimeout) {
    if (event.getCommand() != id_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    // The answer will not come: free the handler and send what it kept, or it stays stuck.
    ZTResult result = onTimeout_ ? onTimeout_(id_) : ztErrorAt(ZTError::eUnexpected, ZT_HERE);
    const ZTResult released = release(false);
    if (released.isError()) result.appendResult(released, ZT_HERE);
    return result;
  }
  return ZTError::eNoError;
}

// --- FireWithManualResponseRPC ---------------------------------------------------------------

FireWithManualResponseRPC::FireWithManualResponseRPC(int32_t id, std::shared_ptr<ISharedCommands> commands,
                                                     Received onReceived, Answered onAnswer,
                                                     CommandTimeoutHandler onTimeout)
    : id_(id),
      commands_(std::move(commands)),
      onReceived_(std::move(onReceived)),
      onAnswer_(std::move(onAnswer)),
      onTimeout_(std::move(onTimeout)),
      lock_(u"FireWithManualResponseRPC::_lock") {}

ZTResult FireWithManualResponseRPC::sendTo(const ZTContainer& data, int32_t participant) {
  return participant == 0 ? send(data) : commands_->publishCommandToParticipant(id_, kHandlerCommandType, data, participant);
}

ZTResult FireWithManualResponseRPC::send(const ZTContainer& data) {
  return commands_->publishCommandToAll(id_, kHandlerCommandType, data);
}

ZTResult FireWithManualResponseRPC::answer(int32_t publisher) { return answer(ZTContainer(), publisher); }

ZTResult FireWithManualResponseRPC::answer(const ZTContainer& data, int32_t publisher) {
  return commands_->publishStatus(id_, publisher, data);
}

ZTResult FireWithManualResponseRPC::answerStored(const ZTContainer& data) { return answer(data, storedPublisher()); }

int32_t FireWithManualResponseRPC::storedPublisher() {
  ZTGuard<ZTMutex> guard(&lock_);
  return publisher_;
}

ZTResult FireWithManualResponseRPC::handleCoreEvent(const CCoreEvent& event) {
  const int32_t kind = event.getKind();
  if (kind == CoreEventKind::eSharedCommandReceived || kind == CoreEventKind::eSharedCommandStatus) {
    const CCorePublishedInfo info = event.getPublishedInfo();
    if (info.getCommand() != id_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    if (kind == CoreEventKind::eSharedCommandReceived) {
      {
        ZTGuard<ZTMutex> guard(&lock_);
        publisher_ = info.getPublisher();
      }
      return onReceived_ ? onReceived_(info.getPublisher(), info.getData()) : ZTResult(ZTError::eNoError);
    }
    ZTResult result = commands_->removeCommand(id_);
    if (onAnswer_) {
      const ZTResult handled = onAnswer_(info.getData());
      if (handled.isError()) result.appendResult(handled, ZT_HERE);
    }
    return result;
  }
  if (kind == CoreEventKind::eSharedCommandTimeout) {
    if (event.getCommand() != id_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    return onTimeout_ ? onTimeout_(id_) : ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  }
  return ZTError::eNoError;
}
