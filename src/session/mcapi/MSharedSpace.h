// MSharedSpace: named objects that every participant of a multicast session publishes and sees.
// Each participant's own objects are roots; a commit sends the root's content, compressed, on the
// space's shared channel on a slot of its own (numbered from 1 in commit order, kept for life),
// so that its later commits replace the earlier state at every receiver. The latest state of
// every participant's object is kept as a leaf and told to the space's listeners (new objects)
// and to the object's listeners (new states); removals go to both.
//
// The space talks to the session only through IMSession and IMSharedChannelLeaf, so it runs in any
// process that holds a session proxy. Every operation takes the space's lock; listeners run on
// their own queues, never under it. Roots and leaves are valid while their space lives.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "processes/payload/MSharedObj.h"
#include "session/mcapi/IMSession.h"
#include "session/mcapi/IMSharedObjListener.h"
#include "session/mcapi/MSSpacesListenerStruct.h"

class MSharedSpaceAgent;

// An object this participant publishes.
class MSharedObjRoot : public MSharedObj {
 public:
  using MSharedObj::MSharedObj;
  // Publishes the current content; `timestamp` is the session time it was stamped with. 2001 once
  // the root was destroyed or its space closed.
  ZTResult commit(int64_t& timestamp);
};

// The latest state of one participant's object, as the space stores it and listeners get it.
class MSharedObjLeaf : public MSharedObj {
 public:
  using MSharedObj::MSharedObj;
  MSharedObjLeaf(const MSharedObj& other) : MSharedObj(other) {}
  // Listeners of the object (owner, name): 2005 for a listener registered twice or unknown, 2001
  // for an object without listeners.
  ZTResult registerListener(const std::shared_ptr<IMSharedObjListener>& listener);
  ZTResult unregisterListener(const std::shared_ptr<IMSharedObjListener>& listener);
};

class MSharedSpace {
 public:
  // Above 1: commits, receptions and deliveries are logged (never the content); above 2: every
  // received event.
  static std::atomic<int32_t> verbosity;

  // Makes the space on the shared channel `channelNumber` and starts it: 2001 without a session,
  // 2004 out of memory, a session or channel failure as it came. The flags are kept, not read.
  static ZTResult open(const std::shared_ptr<comm::mcapi::IMSession>& session, int32_t channelNumber, int32_t flag1,
                       int32_t flag2, std::unique_ptr<MSharedSpace>& space);
  ~MSharedSpace();
  MSharedSpace(const MSharedSpace&) = delete;
  MSharedSpace& operator=(const MSharedSpace&) = delete;

  // 2005 for a listener registered twice or unknown. A new listener hears every object at once.
  ZTResult registerListener(const std::shared_ptr<IMSharedObjListener>& listener);
  ZTResult unregisterListener(const std::shared_ptr<IMSharedObjListener>& listener);
  // 2001 for a taken name.
  ZTResult createSharedObject(const ZTString& name, std::shared_ptr<MSharedObjRoot>& root);
  // This participant's object of that name, made on first use.
  ZTResult getSharedObject(const ZTString& name, std::shared_ptr<MSharedObjRoot>& root);
  // 2001 for a root the space does not hold. A committed root's removal is told to the local
  // listeners only.
  ZTResult destroySharedObject(const std::shared_ptr<MSharedObjRoot>& root);

  // One event of the space's channels; anything but a slotted packet that inflates and parses is
  // logged and dropped.
  void handleEvent(const comm::mcapi::MReceiveEvent& event);

  int32_t participantId() const { return ownId_; }

 private:
  friend class MSharedObjRoot;
  friend class MSharedObjLeaf;
  friend class MSharedSpaceAgent;

  using Listener = std::shared_ptr<IMSharedObjListener>;
  using Queue = std::shared_ptr<MSSpacesListenerStruct>;
  using Lock = std::unique_lock<std::mutex>;
  using ListenerTable = std::map<Listener, Queue>;
  struct ObjectKey {
    int32_t owner;
    std::u16string name;
    friend auto operator<=>(const ObjectKey&, const ObjectKey&) = default;
  };
  static ObjectKey keyOf(const MSharedObj& object) { return {object.owner, object.name.c_str()}; }

  MSharedSpace(std::shared_ptr<comm::mcapi::IMSession> session, int32_t channelA, int32_t channelB, int32_t flag1,
               int32_t flag2);
  ZTResult start();
  ZTResult openChannel(int32_t number, std::shared_ptr<comm::mcapi::IMSharedChannelLeaf>& leaf);
  ZTResult close();

  ZTResult commitRoot(MSharedObjRoot& root, int64_t& timestamp);
  void applyState(std::shared_ptr<const MSharedObjLeaf> object);
  // Under the lock: a new root in the name's slot.
  ZTResult makeRoot(const ZTString& name, std::shared_ptr<MSharedObjRoot>& root);
  void queueOn(const ListenerTable& table, int32_t kind, const std::shared_ptr<const MSharedObjLeaf>& object);
  ZTResult registerObjectListener(const ObjectKey& key, const Listener& listener);
  ZTResult unregisterObjectListener(const ObjectKey& key, const Listener& listener);
  // The listener's queue, made with `name` when it has none; its use count grows by one.
  Queue acquireQueue(const Listener& listener, const ZTString& name);
  // Waits for the queue with the lock released, then counts one registration less.
  void releaseQueue(Lock& lock, const Listener& listener, Queue queue, const char16_t* destroyedLog,
                    const ZTString& objectName);
  comm::mcapi::ChannelIdSet receivingChannels();

  std::mutex mutex_;
  int32_t ownId_ = 0;
  std::shared_ptr<comm::mcapi::IMSession> session_;
  int32_t channelA_;
  int32_t channelB_;
  int32_t flag1_;
  int32_t flag2_;
  ListenerTable spaceListeners_;
  std::map<comm::types::ChannelUUId, std::shared_ptr<comm::mcapi::IMSharedChannelLeaf>> receiving_;
  comm::mcapi::ChannelIdSet receivingIds_;
  std::shared_ptr<comm::mcapi::IMSharedChannelLeaf> leafA_;
  std::shared_ptr<comm::mcapi::IMSharedChannelLeaf> leafB_;
  std::shared_ptr<comm::mcapi::IMSharedChannelLeaf> sendingLeaf_;
  uint32_t rootCounter_ = 1;
  std::map<std::u16string, std::shared_ptr<MSharedObjRoot>> roots_;
  std::map<ObjectKey, std::shared_ptr<const MSharedObjLeaf>> state_;
  std::map<ObjectKey, ListenerTable> objectListeners_;
  ListenerTable queues_;
  std::unique_ptr<MSharedSpaceAgent> agent_;
};
