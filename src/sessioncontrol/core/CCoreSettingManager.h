// CCoreSettingManager: one shared setting, a global value and one value per participant that
// every participant sees. Each participant writes its own copy of the setting's shared object
// (its root); the others' copies arrive as leaves and are merged:
//
//   "~GlobalValue" container, "~GlobalUpdateId" int32, "~GlobalTimestamp" int64 (session ms)
//   "<id>" container, "~<id>" int32 update id, "~~<id>" int64 session ms   (per participant)
//
// A global value wins with a strictly newer timestamp and clears the participant values; a
// participant value wins with a greater update id (unsigned), or an equal one and a strictly
// newer timestamp. Local writes notify nobody: listeners hear kind 9 when a copy holding the
// value is merged, which includes this participant's own copy coming back from the space.
//
// Values may hold secrets: logs name the setting and owners only.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>

#include "processes/rpc/IRemotable.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/sync/ZTMutex.h"
#include "runtime/threads/ZTWorkerThread.h"
#include "session/mcapi/IMSession.h"
#include "session/mcapi/IMSharedObjListener.h"
#include "session/mcapi/MSharedSpace.h"
#include "sessioncontrol/core/CoreEnvironment.h"
#include "sessioncontrol/core/CoreListeners.h"

class CCoreSettingManager : public CRemotableObject<IMSharedObjListener>,
                            public std::enable_shared_from_this<CCoreSettingManager> {
 public:
  CCoreSettingManager(const ZTString& name, const CoreEnvironment& environment);
  ~CCoreSettingManager() override;

  const ZTString& getName() const { return name_; }
  // 2008 when there is no such value.
  ZTResult getMyValue(ZTContainer& value);
  ZTResult getValue(int32_t participant, ZTContainer& value);
  ZTResult getGlobalValue(ZTContainer& value);
  ZTResult setMyValue(const ZTContainer& value);
  // The publish result; a failed publish drops the value.
  ZTResult setValue(int32_t participant, const ZTContainer& value);
  // The publish result; a failed publish drops the value.
  ZTResult setGlobalValue(const ZTContainer& value);
  // With `replay`, the current values are first queued on the core thread for this listener.
  ZTResult registerListener(const std::shared_ptr<ICoreEventListener>& listener, bool replay, int32_t& id);
  ZTResult unregisterListener(int32_t id);

  // Binds the setting to the secured session's space and gets its root.
  ZTResult attach(int32_t ownId, const std::shared_ptr<comm::mcapi::IMSession>& session,
                  const std::shared_ptr<MSharedSpace>& space, const std::shared_ptr<ZTWorkerThread>& coreThread);
  ZTResult addLeaf(const std::shared_ptr<MSharedObjLeaf>& leaf);
  ZTResult cleanupLeaves();
  // The values written before attach.
  ZTResult publishPending();

  // A participant's copy changed (also its first state).
  ZTResult createMSharedObjEvent(const std::shared_ptr<MSharedObjLeaf>& leaf) override;
  ZTResult destroyMSharedObjEvent(int32_t, const ZTString&) override { return ZTError::eNoError; }

 private:
  static constexpr int64_t kNever = std::numeric_limits<int64_t>::min();
  struct Record {
    ZTContainer value;
    int32_t updateId = 0;
    int64_t acceptedTimestamp = kNever;
    int32_t setter = 0;
    int64_t publishedTimestamp = kNever;
  };
  struct Received {
    int32_t participant;
    ZTContainer value;
    int32_t updateId;
    int64_t timestamp;
  };

  bool attached() const { return space_ != nullptr; }
  ZTResult getRoot();
  ZTResult chooseTimestamp(int64_t& published, int64_t& timestamp);
  ZTResult publishGlobal();
  ZTResult publishValue(int32_t participant, Record& record);
  // Reads the whole copy before anything is taken from it: 2000 with what it holds, or the first
  // unreadable member's failure.
  ZTResult readLeaf(const MSharedObjLeaf& leaf, bool& globalNewer, ZTContainer& global, int32_t& globalUpdateId,
                    int64_t& globalTimestamp, std::vector<Received>& values);
  void queueReplays(const std::shared_ptr<ICoreEventListener>& listener);

  ZTString name_;
  CoreEnvironment environment_;
  std::shared_ptr<comm::mcapi::IMSession> session_;
  std::shared_ptr<MSharedSpace> space_;
  std::shared_ptr<MSharedObjRoot> root_;
  std::shared_ptr<ZTWorkerThread> coreThread_;
  int32_t ownId_ = -1;

  ZTContainer globalValue_;
  bool hasGlobalValue_ = false;
  int32_t globalSetter_ = -1;
  int32_t globalUpdateId_ = 0;
  int64_t acceptedGlobalTimestamp_ = kNever;
  int64_t publishedGlobalTimestamp_ = kNever;
  bool globalPublishPending_ = false;
  std::unordered_map<int32_t, Record> values_;
  std::unordered_map<int32_t, std::shared_ptr<MSharedObjLeaf>> leaves_;
  CoreListeners listeners_;
  ZTMutex lock_;
};
