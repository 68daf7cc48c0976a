// CCoreSettingsManager: the core session's shared settings by name. Every operation names the
// setting and creates it when it does not exist yet; settings made before the session is secured
// wait in a pending list and are attached, and their values published, by init. Once attached,
// the settings live on the session's shared space (shared channel 10), whose new objects create
// the settings that other participants write.
//
// Locks: "CCoreSettingsManager" before a setting's own; a setting never calls the manager.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>

#include "processes/rpc/IRemotable.h"
#include "runtime/sync/ZTMutex.h"
#include "sessioncontrol/core/CCoreSettingManager.h"

class CCoreSettingsManager : public CRemotableObject<IMSharedObjListener>,
                             public std::enable_shared_from_this<CCoreSettingsManager> {
 public:
  explicit CCoreSettingsManager(const CoreEnvironment& environment);

  ZTResult getMyValue(const ZTString& name, ZTContainer& value);
  ZTResult getValue(const ZTString& name, int32_t participant, ZTContainer& value);
  ZTResult getGlobalValue(const ZTString& name, ZTContainer& value);
  ZTResult setMyValue(const ZTString& name, const ZTContainer& value);
  ZTResult setValue(const ZTString& name, int32_t participant, const ZTContainer& value);
  ZTResult setGlobalValue(const ZTString& name, const ZTContainer& value);
  // A setting that existed already first replays its values to the new listener.
  ZTResult registerListener(const ZTString& name, const std::shared_ptr<ICoreEventListener>& listener, int32_t& id);
  ZTResult unregisterListener(const ZTString& name, int32_t id);
  // Once, when the session is secured: opens the shared space and attaches the pending settings.
  ZTResult init(const std::shared_ptr<comm::mcapi::IMSession>& session,
                const std::shared_ptr<ZTWorkerThread>& coreThread);
  ZTResult leave();

  ZTResult createMSharedObjEvent(const std::shared_ptr<MSharedObjLeaf>& leaf) override;
  ZTResult destroyMSharedObjEvent(int32_t owner, const ZTString& name) override;

 private:
  // Under the lock. `existed` tells whether the setting was there before.
  ZTResult getOrCreate(const ZTString& name, std::shared_ptr<CCoreSettingManager>& setting, bool* existed = nullptr);
  ZTResult attach(const std::shared_ptr<CCoreSettingManager>& setting);

  CoreEnvironment environment_;
  std::unordered_map<std::u16string, std::shared_ptr<CCoreSettingManager>> settings_;
  std::list<std::shared_ptr<CCoreSettingManager>> pending_;
  std::shared_ptr<comm::mcapi::IMSession> session_;
  std::shared_ptr<MSharedSpace> space_;
  std::shared_ptr<ZTWorkerThread> coreThread_;
  bool initialised_ = false;
  ZTMutex lock_;
};
