#include "sessioncontrol/core/CCoreSharedCommandManager.h"

#include <new>

#include "runtime/core/ZTLog.h"
#include "runtime/crash/ZTDebug.h"
#include "sessioncontrol/core/CoreAssert.h"
#include "sessioncontrol/core/CoreTask.h"

namespace {
constexpr const char16_t* kCommandPrefix = u"SharedCommand_";
constexpr const char16_t* kStatusPrefix = u"SharedStatus_";
constexpr const char16_t* kArguments = u"CommandArguments";
constexpr const char16_t* kRecipients = u"CommandRecipients";
constexpr const char16_t* kCommandId = u"CommandId";
constexpr const char16_t* kCommandType = u"CommandType";
constexpr const char16_t* kType = u"Type";
constexpr const char16_t* kParticipants = u"Participants";
constexpr const char16_t* kPublisher = u"CommandPublisher";
constexpr const char16_t* kStatus = u"Status";
constexpr int32_t kCheckIntervalMs = 500;
constexpr int32_t kContinue = 1;
constexpr int32_t kStop = 2;

bool startsWith(const ZTString& name, const char16_t* prefix) {
  return std::u16string_view(name.c_str()).starts_with(prefix);
}

ZTContainer recipientsOf(int32_t type, const ParticipantSet* participants) {
  ZTContainer recipients;
  recipients.setInt32(kType, type);
  if (participants) recipients.setInt32Set(kParticipants, *participants);
  return recipients;
}
}  // namespace

CCoreSharedCommandManager::CCoreSharedCommandManager(const CoreEnvironment& environment)
    : environment_(environment),
      listeners_(u"CCoreSharedCommandManager::_listeners", environment.executor),
      lock_(u"CCoreSharedCommandManager::_lock") {}

ZTString CCoreSharedCommandManager::getCommandSettingName(int32_t commandId) {
  return ZTString::formatFromString(u"%s%d", kCommandPrefix, commandId);
}
ZTString CCoreSharedCommandManager::getStatusSettingName(int32_t commandId) {
  return ZTString::formatFromString(u"%s%d", kStatusPrefix, commandId);
}

ZTResult CCoreSharedCommandManager::registerCommand(int32_t commandId, int32_t timeoutSeconds) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (!initialised_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (registered_.count(commandId)) return ztErrorAt(ZTError::eExists, ZT_HERE);
  Registration registration;
  registration.timeoutSeconds = timeoutSeconds;
  const std::shared_ptr<ICoreEventListener> self = shared_from_this();
  ZTResult r = settings_->registerListener(getStatusSettingName(commandId), self, registration.statusListener);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = settings_->registerListener(getCommandSettingName(commandId), self, registration.commandListener);
  if (r.isError()) {
    const ZTResult undone = settings_->unregisterListener(getStatusSettingName(commandId), registration.statusListener);
    if (undone.isError()) ztLogResultAt(ZTLogLevel::eWarning, undone, ZT_HERE);
    return ztResultAt(r, ZT_HERE);
  }
  registered_[commandId] = registration;
  return ZTError::eNoError;
}

ZTResult CCoreSharedCommandManager::writeCommand(int32_t commandId, int32_t commandType, const ZTContainer& record) {
  const ZTString name = getCommandSettingName(commandId);
  const ZTResult r = commandType == 0 ? settings_->setGlobalValue(name, record) : settings_->setMyValue(name, record);
  if (!r.isError()) unseen_.try_emplace(commandId);
  return r;
}

ZTResult CCoreSharedCommandManager::publish(int32_t commandId, int32_t commandType, const ZTContainer& arguments,
                                            const ZTContainer& recipients) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (initialised_ ? published_.count(commandId) != 0 : pending_.count(commandId) != 0)
    return ztErrorAt(ZTError::eExists, ZT_HERE);
  ZTContainer record;
  record.setContainer(kArguments, arguments);
  record.setContainer(kRecipients, recipients);
  record.setInt32(kCommandId, commandId);
  record.setInt32(kCommandType, commandType);
  if (!initialised_) {
    pending_[commandId] = {commandType, record};
    return ZTError::eNoError;
  }
  // The write's failure is the caller's to know: a command nobody receives gets no status.
  const ZTResult r = writeCommand(commandId, commandType, record);
  return r.isError() ? ztResultAt(r, ZT_HERE) : ZTResult(ZTError::eNoError);
}

ZTResult CCoreSharedCommandManager::publishCommandToAll(int32_t commandId, int32_t commandType,
                                                        const ZTContainer& arguments) {
  return publish(commandId, commandType, arguments, recipientsOf(0, nullptr));
}

ZTResult CCoreSharedCommandManager::publishCommandToParticipants(int32_t commandId, int32_t commandType,
                                                                 const ZTContainer& arguments,
                                                                 const ParticipantSet& participants) {
  return publish(commandId, commandType, arguments, recipientsOf(1, &participants));
}

ZTResult CCoreSharedCommandManager::publishCommandToParticipant(int32_t commandId, int32_t commandType,
                                                                const ZTContainer& arguments, int32_t participant) {
  const ParticipantSet one{participant};
  return publish(commandId, commandType, arguments, recipientsOf(1, &one));
}

ZTResult CCoreSharedCommandManager::publishStatus(int32_t commandId, int32_t publisher, const ZTContainer& status) {
  ZTGuard<ZTMutex> guard(&lock_);
  const auto owed = owed_.find(commandId);
  if (owed == owed_.end()) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - Publishing status for unknown command %d from %d", ZT_LOC,
          commandId, publisher);
    return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  }
  if (owed->second <= 1) {
    owed_.erase(owed);
  } else {
    --owed->second;
  }
  ZTContainer record;
  record.setInt32(kPublisher, publisher);
  record.setContainer(kStatus, status);
  record.setInt32(kCommandId, commandId);
  return settings_->setMyValue(getStatusSettingName(commandId), record);
}

ZTResult CCoreSharedCommandManager::removeCommand(int32_t commandId) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (published_.erase(commandId) == 0) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult CCoreSharedCommandManager::registerListener(const std::shared_ptr<ICoreEventListener>& listener,
                                                     int32_t& id) {
  CORE_REQUIRE(listener != nullptr);
  return listeners_.addListener(listener, id);
}

ZTResult CCoreSharedCommandManager::unregisterListener(int32_t id) { return listeners_.removeListener(id); }

ZTResult CCoreSharedCommandManager::init(const std::shared_ptr<CCoreSettingsManager>& settings, int32_t ownId,
                                         const std::shared_ptr<CCoreSessionManager>& sessionManager,
                                         const std::shared_ptr<ZTWorkerThread>& coreThread) {
  ZTGuard<ZTMutex> guard(&lock_);
  settings_ = settings;
  ownId_ = ownId;
  sessionManager_ = sessionManager;
  coreThread_ = coreThread;
  ZTResult result = queueCheck(coreThread);
  if (result.isError()) return result;
  initialised_ = true;
  for (const auto& [commandId, entry] : pending_) {
    const ZTResult r = writeCommand(commandId, entry.first, entry.second);
    if (r.isError()) result.appendResult(r, ZT_HERE);
  }
  pending_.clear();
  return result;
}

ZTResult CCoreSharedCommandManager::queueCheck(const std::shared_ptr<ZTWorkerThread>& thread) {
  const std::weak_ptr<CCoreSharedCommandManager> weakSelf = weak_from_this();
  const std::weak_ptr<ZTWorkerThread> weakThread = thread;
  std::shared_ptr<ZTTask> task(new (std::nothrow) CoreFunctionTask([weakSelf, weakThread]() -> ZTResult {
    const std::shared_ptr<CCoreSharedCommandManager> self = weakSelf.lock();
    if (!self) return ZTError::eNoError;
    const ZTResult r = self->checkTimeouts();
    if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
    if (self->waitForNextCheck() != kContinue) return ZTError::eNoError;
    const std::shared_ptr<ZTWorkerThread> thread = weakThread.lock();
    return thread ? self->queueCheck(thread) : ZTResult(ZTError::eNoError);
  }));
  if (!task) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  const ZTResult r = thread->addTask(std::move(task));
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

int32_t CCoreSharedCommandManager::waitForNextCheck() {
  const ZTResult r = environment_.clock->wait(interrupt_, kCheckIntervalMs);
  return r.getCode() == ZTError::eTimeout ? kContinue : kStop;
}

ZTResult CCoreSharedCommandManager::checkTimeouts() {
  std::vector<int32_t> expired;
  {
    ZTGuard<ZTMutex> guard(&lock_);
    if (!sessionManager_) return ZTError::eNoError;
    int64_t now = 0;
    const ZTResult r = sessionManager_->getTime(now);
    if (r.isError()) {
      ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
      now = 0;
    }
    for (const auto& [commandId, publishedAt] : published_) {
      const auto registration = registered_.find(commandId);
      const int64_t seconds = registration == registered_.end() ? 0 : registration->second.timeoutSeconds;
      if (seconds != 0 && now > publishedAt + seconds * 1000) expired.push_back(commandId);
    }
    for (int32_t commandId : expired) {
      notifyCore(listeners_, CCoreEvent::commandTimeout(commandId));
      published_.erase(commandId);
    }
  }
  return ZTError::eNoError;
}

bool CCoreSharedCommandManager::isRecipient(const ZTContainer& recipients) {
  int32_t type = -1;
  recipients.getInt32(kType, type);
  if (type == 0) return true;
  if (type == 1) {
    ParticipantSet participants;
    recipients.getInt32Set(kParticipants, participants);
    return participants.count(ownId_) != 0;
  }
  ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"Unknown shared command type in %s: %d", ZT_LOC, type);
  return false;
}

ZTResult CCoreSharedCommandManager::handleCommand(const CCoreSettingUpdate& update) {
  const ZTContainer record = update.getValue();
  int32_t commandId = 0;
  int32_t commandType = 0;
  record.getInt32(kCommandId, commandId);
  record.getInt32(kCommandType, commandType);
  const int32_t publisher = update.getParticipant();
  if (publisher == ownId_) {
    int64_t now = 0;
    const ZTResult r = sessionManager_->getTime(now);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    published_[commandId] = now;
    const auto unseen = unseen_.find(commandId);
    if (unseen != unseen_.end()) {
      const std::vector<CCoreSettingUpdate> early = std::move(unseen->second);
      unseen_.erase(unseen);
      for (const CCoreSettingUpdate& status : early) handleStatus(status);
    }
  } else if (commandType == 0 && published_.count(commandId)) {
    // A newer command of this id for the whole session replaces this participant's own.
    published_.erase(commandId);
  }
  ZTContainer recipients;
  record.getContainer(kRecipients, recipients);
  if (!isRecipient(recipients)) return ZTError::eNoError;
  ++owed_[commandId];
  ZTContainer arguments;
  record.getContainer(kArguments, arguments);
  notifyCore(listeners_, CCoreEvent(CoreEventKind::eSharedCommandReceived,
                                    CCorePublishedInfo(commandId, publisher, arguments)));
  return ZTError::eNoError;
}

ZTResult CCoreSharedCommandManager::handleStatus(const CCoreSettingUpdate& update) {
  const ZTContainer record = update.getValue();
  int32_t publisher = 0;
  int32_t commandId = 0;
  record.getInt32(kPublisher, publisher);
  record.getInt32(kCommandId, commandId);
  if (publisher != ownId_) return ZTError::eNoError;
  if (published_.count(commandId) == 0) {
    // An answer can come before this participant's own update of its command: kept till then.
    const auto unseen = unseen_.find(commandId);
    if (unseen != unseen_.end()) unseen->second.push_back(update);
    return ZTError::eNoError;
  }
  ZTContainer status;
  record.getContainer(kStatus, status);
  notifyCore(listeners_, CCoreEvent(CoreEventKind::eSharedCommandStatus,
                                    CCorePublishedInfo(commandId, update.getParticipant(), status)));
  return ZTError::eNoError;
}

ZTResult CCoreSharedCommandManager::handleCoreEvent(const CCoreEvent& event) {
  if (event.getKind() != CoreEventKind::eSettingUpdate) return ZTError::eNoError;
  const CCoreSettingUpdate update = event.getUpdate();
  const ZTString name = update.getName();
  ZTGuard<ZTMutex> guard(&lock_);
  if (!initialised_) return ZTError::eNoError;
  if (startsWith(name, kCommandPrefix)) return handleCommand(update);
  if (startsWith(name, kStatusPrefix)) return handleStatus(update);
  return ZTError::eNoError;
}

ZTResult CCoreSharedCommandManager::leave() {
  ZTGuard<ZTMutex> guard(&lock_);
  ZTResult result = ZTError::eNoError;
  if (initialised_) {
    for (const auto& [commandId, registration] : registered_) {
      ZTResult r = settings_->unregisterListener(getCommandSettingName(commandId), registration.commandListener);
      if (r.isError()) result.appendResult(r, ZT_HERE);
      r = settings_->unregisterListener(getStatusSettingName(commandId), registration.statusListener);
      if (r.isError()) result.appendResult(r, ZT_HERE);
    }
  }
  interrupt_.set();
  coreThread_.reset();
  return result;
}
