#include "sessioncontrol/core/CCoreSettingsManager.h"

#include <new>

#include "runtime/core/ZTLog.h"
#include "runtime/crash/ZTDebug.h"
#include "sessioncontrol/core/CoreAssert.h"

namespace {
// The shared channel of the settings, read and written.
constexpr int32_t kSettingsChannel = 10;
}  // namespace

CCoreSettingsManager::CCoreSettingsManager(const CoreEnvironment& environment)
    : environment_(environment), lock_(u"CCoreSettingsManager") {}

ZTResult CCoreSettingsManager::attach(const std::shared_ptr<CCoreSettingManager>& setting) {
  int32_t ownId = -1;
  ZTResult r = session_->getParticipantId(ownId);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = setting->attach(ownId, session_, space_, coreThread_);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult CCoreSettingsManager::getOrCreate(const ZTString& name, std::shared_ptr<CCoreSettingManager>& setting,
                                           bool* existed) {
  ZTGuard<ZTMutex> guard(&lock_);
  const auto found = settings_.find(name.c_str());
  if (existed) *existed = found != settings_.end();
  if (found != settings_.end()) {
    setting = found->second;
    return ZTError::eNoError;
  }
  setting.reset(new (std::nothrow) CCoreSettingManager(name, environment_));
  if (!setting) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  settings_.emplace(name.c_str(), setting);
  if (!session_) {
    pending_.push_back(setting);
    return ZTError::eNoError;
  }
  return attach(setting);
}

#define WITH_SETTING(name, call)                                  \
  std::shared_ptr<CCoreSettingManager> setting;                   \
  {                                                               \
    ZTGuard<ZTMutex> guard(&lock_);                               \
    const ZTResult found = getOrCreate(name, setting);            \
    if (found.isError()) return found;                            \
  }                                                               \
  return setting->call

ZTResult CCoreSettingsManager::getMyValue(const ZTString& name, ZTContainer& value) {
  WITH_SETTING(name, getMyValue(value));
}
ZTResult CCoreSettingsManager::getValue(const ZTString& name, int32_t participant, ZTContainer& value) {
  WITH_SETTING(name, getValue(participant, value));
}
ZTResult CCoreSettingsManager::getGlobalValue(const ZTString& name, ZTContainer& value) {
  WITH_SETTING(name, getGlobalValue(value));
}
ZTResult CCoreSettingsManager::setMyValue(const ZTString& name, const ZTContainer& value) {
  WITH_SETTING(name, setMyValue(value));
}
ZTResult CCoreSettingsManager::setValue(const ZTString& name, int32_t participant, const ZTContainer& value) {
  WITH_SETTING(name, setValue(participant, value));
}
ZTResult CCoreSettingsManager::setGlobalValue(const ZTString& name, const ZTContainer& value) {
  WITH_SETTING(name, setGlobalValue(value));
}
#undef WITH_SETTING

ZTResult CCoreSettingsManager::registerListener(const ZTString& name,
                                                const std::shared_ptr<ICoreEventListener>& listener, int32_t& id) {
  ZTGuard<ZTMutex> guard(&lock_);
  std::shared_ptr<CCoreSettingManager> setting;
  bool existed = false;
  const ZTResult r = getOrCreate(name, setting, &existed);
  if (r.isError()) return r;
  return setting->registerListener(listener, existed, id);
}

ZTResult CCoreSettingsManager::unregisterListener(const ZTString& name, int32_t id) {
  ZTGuard<ZTMutex> guard(&lock_);
  std::shared_ptr<CCoreSettingManager> setting;
  const ZTResult r = getOrCreate(name, setting);
  if (r.isError()) return r;
  return setting->unregisterListener(id);
}

ZTResult CCoreSettingsManager::init(const std::shared_ptr<comm::mcapi::IMSession>& session,
                                    const std::shared_ptr<ZTWorkerThread>& coreThread) {
  CORE_REQUIRE(session != nullptr && coreThread != nullptr);
  // Held from before the registration: the space tells a new listener of its objects at once,
  // and those reports must find the manager initialised.
  ZTGuard<ZTMutex> guard(&lock_);
  CORE_REQUIRE(!initialised_);
  std::unique_ptr<MSharedSpace> opened;
  ZTResult r = MSharedSpace::open(session, kSettingsChannel, 0, 1, opened);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  std::shared_ptr<MSharedSpace> space(std::move(opened));
  r = space->registerListener(shared_from_this());
  if (r.isError()) return ztResultAt(r, ZT_HERE);

  initialised_ = true;
  space_ = space;
  session_ = session;
  coreThread_ = coreThread;
  ZTResult result = ZTError::eNoError;
  for (const std::shared_ptr<CCoreSettingManager>& setting : pending_) {
    result = attach(setting);
    if (!result.isError()) result = setting->publishPending();
    if (result.isError()) break;
  }
  pending_.clear();
  return result;
}

ZTResult CCoreSettingsManager::createMSharedObjEvent(const std::shared_ptr<MSharedObjLeaf>& leaf) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (!initialised_ || !session_) return ZTError::eNoError;
  const ZTString name = leaf->name;
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Settings Manager: Got createMSharedObjEvent for '%s' with owner %d",
        name.c_str(), leaf->owner);
  std::shared_ptr<CCoreSettingManager> setting;
  const auto found = settings_.find(name.c_str());
  if (found != settings_.end()) {
    setting = found->second;
  } else {
    setting.reset(new (std::nothrow) CCoreSettingManager(name, environment_));
    if (!setting) {
      ztLog(ZTLogLevel::eError, nullptr, nullptr, u"Out of memory in %s", ZT_LOC);
      return ZTError::eNoError;
    }
    const ZTResult r = attach(setting);
    if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
    settings_.emplace(name.c_str(), setting);
  }
  const ZTResult r = setting->addLeaf(leaf);
  if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult CCoreSettingsManager::destroyMSharedObjEvent(int32_t, const ZTString& name) {
  std::shared_ptr<CCoreSettingManager> gone;
  ZTGuard<ZTMutex> guard(&lock_);
  const auto found = settings_.find(name.c_str());
  if (found == settings_.end()) return ZTError::eNoError;
  gone = found->second;
  settings_.erase(found);
  guard.unlock();
  return ZTError::eNoError;
}

ZTResult CCoreSettingsManager::leave() {
  std::shared_ptr<MSharedSpace> space;
  std::unordered_map<std::u16string, std::shared_ptr<CCoreSettingManager>> settings;
  {
    ZTGuard<ZTMutex> guard(&lock_);
    if (initialised_) {
      settings.swap(settings_);
      space = std::move(space_);
      session_.reset();
    } else {
      pending_.clear();
    }
  }
  for (const auto& [name, setting] : settings) setting->cleanupLeaves();
  // The settings go before the space: each takes its root out of it.
  settings.clear();
  if (space) {
    ztLogIfError(ZTLogLevel::eWarning, space->unregisterListener(shared_from_this()), ZT_HERE);
    space.reset();
  }
  return ZTError::eNoError;
}
