#include "sessioncontrol/core/CCoreSettingManager.h"

#include <new>
#include <vector>

#include "runtime/core/ZTLog.h"
#include "sessioncontrol/core/CoreAssert.h"
#include "sessioncontrol/core/CoreTask.h"

namespace {
constexpr const char16_t* kGlobalValue = u"~GlobalValue";
constexpr const char16_t* kGlobalUpdateId = u"~GlobalUpdateId";
constexpr const char16_t* kGlobalTimestamp = u"~GlobalTimestamp";
// Past this, a write that finds the session clock standing still takes the last stamp plus 1.
constexpr uint64_t kTimestampYieldMs = 10;

ZTString idKey(int32_t id) { return ZTString::formatFromString(u"%d", id); }
ZTString updateIdKey(int32_t id) { return ZTString::formatFromString(u"~%d", id); }
ZTString timestampKey(int32_t id) { return ZTString::formatFromString(u"~~%d", id); }

// A participant id written in decimal without leading zeros.
bool parseId(const ZTString& name, int32_t& id) {
  if (name.toInt32(id).isError()) return false;
  return idKey(id) == name;
}
}  // namespace

CCoreSettingManager::CCoreSettingManager(const ZTString& name, const CoreEnvironment& environment)
    : name_(name),
      environment_(environment),
      listeners_(name + u"::_listeners", environment.executor),
      lock_((name + u"::_lock").c_str()) {}

CCoreSettingManager::~CCoreSettingManager() {
  if (space_ && root_) {
    const ZTResult r = space_->destroySharedObject(root_);
    if (r.isError()) ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
  }
}

ZTResult CCoreSettingManager::getMyValue(ZTContainer& value) {
  ZTGuard<ZTMutex> guard(&lock_);
  return getValue(ownId_, value);
}

ZTResult CCoreSettingManager::getValue(int32_t participant, ZTContainer& value) {
  ZTGuard<ZTMutex> guard(&lock_);
  const auto found = values_.find(participant);
  if (found == values_.end()) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  value = found->second.value;
  return ZTError::eNoError;
}

ZTResult CCoreSettingManager::getGlobalValue(ZTContainer& value) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (!hasGlobalValue_) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  value = globalValue_;
  return ZTError::eNoError;
}

ZTResult CCoreSettingManager::setMyValue(const ZTContainer& value) {
  ZTGuard<ZTMutex> guard(&lock_);
  return setValue(ownId_, value);
}

ZTResult CCoreSettingManager::setValue(int32_t participant, const ZTContainer& value) {
  ZTGuard<ZTMutex> guard(&lock_);
  Record& record = values_[participant];
  record.value = value;
  record.setter = ownId_;
  if (!attached()) return ZTError::eNoError;
  const ZTResult r = publishValue(participant, record);
  if (r.isError()) {
    // The caller learns of it: a value nobody else will see is no success.
    ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
    values_.erase(participant);
    return r;
  }
  return ZTError::eNoError;
}

ZTResult CCoreSettingManager::setGlobalValue(const ZTContainer& value) {
  ZTGuard<ZTMutex> guard(&lock_);
  values_.clear();
  globalValue_ = value;
  globalSetter_ = ownId_;
  hasGlobalValue_ = true;
  if (!attached()) {
    globalPublishPending_ = true;
    return ZTError::eNoError;
  }
  const ZTResult r = publishGlobal();
  if (r.isError()) {
    globalValue_ = ZTContainer();
    hasGlobalValue_ = false;
    return r;
  }
  return ZTError::eNoError;
}

ZTResult CCoreSettingManager::registerListener(const std::shared_ptr<ICoreEventListener>& listener, bool replay,
                                               int32_t& id) {
  CORE_REQUIRE(listener != nullptr);
  ZTGuard<ZTMutex> guard(&lock_);
  if (replay) queueReplays(listener);
  return listeners_.addListener(listener, id);
}

ZTResult CCoreSettingManager::unregisterListener(int32_t id) { return listeners_.removeListener(id); }

ZTResult CCoreSettingManager::attach(int32_t ownId, const std::shared_ptr<comm::mcapi::IMSession>& session,
                                     const std::shared_ptr<MSharedSpace>& space,
                                     const std::shared_ptr<ZTWorkerThread>& coreThread) {
  CORE_REQUIRE(space != nullptr && coreThread != nullptr && session != nullptr);
  ZTGuard<ZTMutex> guard(&lock_);
  ownId_ = ownId;
  session_ = session;
  space_ = space;
  coreThread_ = coreThread;
  // Writes made before the session was secured knew no own id yet: they were this participant's.
  if (globalSetter_ == -1) globalSetter_ = ownId;
  const auto early = values_.find(-1);
  if (early != values_.end() && ownId != -1) {
    values_[ownId] = early->second;
    values_.erase(-1);
  }
  for (auto& [participant, record] : values_)
    if (record.setter == -1) record.setter = ownId;
  return getRoot();
}

ZTResult CCoreSettingManager::getRoot() {
  if (root_) return ZTError::eNoError;
  const ZTResult r = space_->createSharedObject(name_, root_);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult CCoreSettingManager::addLeaf(const std::shared_ptr<MSharedObjLeaf>& leaf) {
  ZTResult r = leaf->registerListener(shared_from_this());
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTGuard<ZTMutex> guard(&lock_);
  leaves_[leaf->owner] = leaf;
  return ZTError::eNoError;
}

ZTResult CCoreSettingManager::cleanupLeaves() {
  std::unordered_map<int32_t, std::shared_ptr<MSharedObjLeaf>> leaves;
  {
    ZTGuard<ZTMutex> guard(&lock_);
    leaves.swap(leaves_);
  }
  for (const auto& [owner, leaf] : leaves) {
    const ZTResult r = leaf->unregisterListener(shared_from_this());
    if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
  }
  return ZTError::eNoError;
}

ZTResult CCoreSettingManager::publishPending() {
  ZTGuard<ZTMutex> guard(&lock_);
  ZTResult result = ZTError::eNoError;
  if (globalPublishPending_) {
    globalPublishPending_ = false;
    const ZTResult r = publishGlobal();
    if (r.isError()) result.appendResult(r, ZT_HERE);
  }
  for (auto& [participant, record] : values_) {
    const ZTResult r = publishValue(participant, record);
    if (r.isError()) result.appendResult(r, ZT_HERE);
  }
  return result;
}

ZTResult CCoreSettingManager::chooseTimestamp(int64_t& published, int64_t& timestamp) {
  ZTResult r = session_->getTime(timestamp);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  const uint64_t start = environment_.clock->tickMs();
  while (timestamp <= published) {
    environment_.clock->yield();
    if (environment_.clock->tickMs() - start > kTimestampYieldMs) {
      timestamp = published + 1;
      break;
    }
    r = session_->getTime(timestamp);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  published = timestamp;
  return ZTError::eNoError;
}

ZTResult CCoreSettingManager::publishGlobal() {
  CORE_REQUIRE(space_ != nullptr);
  ZTResult r = getRoot();
  if (r.isError()) return r;
  int64_t t = 0;
  r = chooseTimestamp(publishedGlobalTimestamp_, t);
  if (r.isError()) return r;
  // The new global value replaces every participant value, so this copy stops carrying them:
  // otherwise the merge of this very copy would bring them back.
  std::vector<ZTString> names;
  root_->getMemberNames(names);
  for (const ZTString& member : names) {
    int32_t id = 0;
    if (parseId(member, id)) {
      root_->removeMember(member.c_str());
      root_->removeMember(updateIdKey(id).c_str());
      root_->removeMember(timestampKey(id).c_str());
    }
  }
  r = root_->setContainer(kGlobalValue, globalValue_);
  if (!r.isError()) r = root_->setInt32(kGlobalUpdateId, globalUpdateId_ + 1);
  if (!r.isError()) r = root_->setInt64(kGlobalTimestamp, t);
  if (!r.isError()) r = root_->commit(t);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult CCoreSettingManager::publishValue(int32_t participant, Record& record) {
  CORE_REQUIRE(space_ != nullptr);
  ZTResult r = getRoot();
  if (r.isError()) return r;
  int64_t t = 0;
  r = chooseTimestamp(record.publishedTimestamp, t);
  if (r.isError()) return r;
  ++record.updateId;
  r = root_->setInt32(updateIdKey(participant).c_str(), record.updateId);
  if (!r.isError()) r = root_->setInt64(timestampKey(participant).c_str(), t);
  if (!r.isError()) r = root_->setContainer(idKey(participant).c_str(), record.value);
  if (!r.isError()) r = root_->commit(t);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult CCoreSettingManager::readLeaf(const MSharedObjLeaf& leaf, bool& globalNewer, ZTContainer& global,
                                       int32_t& globalUpdateId, int64_t& globalTimestamp,
                                       std::vector<Received>& values) {
  ZTResult r = leaf.getInt32(kGlobalUpdateId, globalUpdateId);
  if (!r.isError()) r = leaf.getInt64(kGlobalTimestamp, globalTimestamp);
  globalNewer = !r.isError() && globalTimestamp > acceptedGlobalTimestamp_;
  if (r.isError() && r.getCode() != ZTError::eNotFound) return ztResultAt(r, ZT_HERE);
  if (globalNewer) {
    r = leaf.getContainer(kGlobalValue, global);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  std::vector<ZTString> names;
  leaf.getMemberNames(names);
  for (const ZTString& member : names) {
    if (member.c_str()[0] == u'~') continue;
    Received received{};
    if (!parseId(member, received.participant))
      return ztErrorAt(ZTError::eBadFormat, u"a participant member that is no participant id", ZT_HERE);
    r = leaf.getContainer(member.c_str(), received.value);
    if (!r.isError()) r = leaf.getInt32(updateIdKey(received.participant).c_str(), received.updateId);
    if (!r.isError()) r = leaf.getInt64(timestampKey(received.participant).c_str(), received.timestamp);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    values.push_back(std::move(received));
  }
  return ZTError::eNoError;
}

ZTResult CCoreSettingManager::createMSharedObjEvent(const std::shared_ptr<MSharedObjLeaf>& leaf) {
  ZTGuard<ZTMutex> guard(&lock_);
  const int32_t owner = leaf->owner;
  leaves_[owner] = leaf;
  bool globalNewer = false;
  ZTContainer global;
  int32_t globalUpdateId = 0;
  int64_t globalTimestamp = 0;
  std::vector<Received> received;
  const ZTResult r = readLeaf(*leaf, globalNewer, global, globalUpdateId, globalTimestamp, received);
  if (r.isError()) {
    // Nothing of a copy that cannot be read whole is taken.
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"Setting %s: the copy of participant %d cannot be read", name_.c_str(),
          owner);
    ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
    return r;
  }
  std::vector<CCoreSettingUpdate> accepted;
  if (globalNewer) {
    globalValue_ = global;
    globalUpdateId_ = globalUpdateId;
    acceptedGlobalTimestamp_ = globalTimestamp;
    hasGlobalValue_ = true;
    globalSetter_ = owner;
    values_.clear();
    accepted.emplace_back(name_, owner, global);
  }
  for (Received& value : received) {
    const auto found = values_.find(value.participant);
    if (found != values_.end()) {
      const uint32_t stored = static_cast<uint32_t>(found->second.updateId);
      const uint32_t incoming = static_cast<uint32_t>(value.updateId);
      if (stored > incoming) continue;
      if (stored == incoming && found->second.acceptedTimestamp >= value.timestamp) continue;
    }
    Record& record = values_[value.participant];
    record.value = value.value;
    record.updateId = value.updateId;
    record.acceptedTimestamp = value.timestamp;
    record.setter = owner;
    accepted.emplace_back(name_, value.participant, value.value);
  }
  for (const CCoreSettingUpdate& update : accepted) notifyCore(listeners_, CCoreEvent(update));
  return ZTError::eNoError;
}

void CCoreSettingManager::queueReplays(const std::shared_ptr<ICoreEventListener>& listener) {
  if (!coreThread_) return;
  const std::weak_ptr<ICoreEventListener> weakListener = listener;
  const std::weak_ptr<CCoreSettingManager> weakSelf = weak_from_this();
  if (hasGlobalValue_) {
    const int64_t stamp = acceptedGlobalTimestamp_;
    const CCoreSettingUpdate update(name_, globalSetter_, globalValue_);
    coreThread_->addTask(std::make_shared<CoreFunctionTask>([weakSelf, weakListener, stamp, update]() -> ZTResult {
      const std::shared_ptr<CCoreSettingManager> self = weakSelf.lock();
      if (!self) return ZTError::eNoError;
      {
        ZTGuard<ZTMutex> guard(&self->lock_);
        if (self->acceptedGlobalTimestamp_ != stamp) return ZTError::eNoError;
      }
      const std::shared_ptr<ICoreEventListener> target = weakListener.lock();
      return target ? target->handleCoreEvent(CCoreEvent(update)) : ZTResult(ZTError::eNoError);
    }));
  }
  for (const auto& [participant, record] : values_) {
    const int64_t stamp = record.acceptedTimestamp;
    const int32_t id = participant;
    const CCoreSettingUpdate update(name_, id, record.value);
    coreThread_->addTask(std::make_shared<CoreFunctionTask>([weakSelf, weakListener, stamp, id, update]() -> ZTResult {
      const std::shared_ptr<CCoreSettingManager> self = weakSelf.lock();
      if (!self) return ZTError::eNoError;
      {
        ZTGuard<ZTMutex> guard(&self->lock_);
        const auto found = self->values_.find(id);
        if (found == self->values_.end() || found->second.acceptedTimestamp != stamp) return ZTError::eNoError;
      }
      const std::shared_ptr<ICoreEventListener> target = weakListener.lock();
      return target ? target->handleCoreEvent(CCoreEvent(update)) : ZTResult(ZTError::eNoError);
    }));
  }
}
