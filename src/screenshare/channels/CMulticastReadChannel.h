// CMulticastReadChannel: the receiving side of the chat and diagnostics channels. It reads one
// channel number from every other participant that writes it: it watches the shared space for
// the participants' "WriteChannels" objects, subscribes to the channel of each writer whose
// object lists the number, turns each packet into a PacketData record, keeps it in the reader
// store of the number and tells its listener. A record sent after the read channel started is
// handed over alone; an older one (a writer's history, received on subscribing) makes the read
// channel hand over the whole stored history instead. Only writers that are members of one of
// the read channel's groups are accepted.
//
// Threads: the space's callback threads (writers appearing, changing, leaving) take the read
// channel's lock and, under it, the dispatcher's; the dispatcher thread runs the event handler
// and the listener calls, and takes only the subscription table's own lock, the innermost one,
// so that it never waits for a callback that waits for the dispatcher.
//
// Held by a shared pointer: the space's listeners reach the channel through weak references.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>

#include "runtime/sync/ZTMutex.h"
#include "screenshare/channels/CChannelsReaderStore.h"
#include "screenshare/channels/IReadChannel.h"
#include "screenshare/channels/MDispatcher.h"
#include "session/mcapi/MSharedSpace.h"

class CMulticastReadChannel : public IReadChannel, public std::enable_shared_from_this<CMulticastReadChannel> {
 public:
  CMulticastReadChannel();
  ~CMulticastReadChannel() override;
  CMulticastReadChannel(const CMulticastReadChannel&) = delete;
  CMulticastReadChannel& operator=(const CMulticastReadChannel&) = delete;

  // 2021 without a session or for a second init. The listener is not owned and may be null.
  ZTResult init(int32_t channelNumber, const std::set<int32_t>& groups,
                const std::shared_ptr<comm::mcapi::IMSession>& session, const std::shared_ptr<MSharedSpace>& space,
                IReadChannelListener* listener);

  int32_t getChannelNumber() override { return channelNumber_; }
  std::vector<PacketData> getPackets() override;

  // The shared space's notifications.
  void objectAdded(const std::shared_ptr<MSharedObjLeaf>& object);
  void objectUpdated(const std::shared_ptr<MSharedObjLeaf>& object);
  void objectRemoved(int32_t owner, const ZTString& name);

  // On the dispatcher thread.
  void handleChannelEvent(const MChannelEvent& event);

  bool isSubscribed(int32_t writer);

 private:
  void releaseListeners();
  struct Subscription {
    std::shared_ptr<comm::mcapi::IMCastChannelLeaf> leaf;
    int32_t lastEpoch = -1;
  };
  class SpaceListener;
  class ObjectListener;

  // Under the read channel's lock.
  ZTResult subscribe(int32_t writer);
  ZTResult unsubscribe(int32_t writer);
  void handlePacket(int32_t author, int32_t packetId);
  ZTResult processPacket(const ZTMemBlockPtr& packet, int32_t author, int32_t packetId);

  std::unordered_map<int32_t, Subscription> subscriptions_;
  ZTMutex subscriptionsLock_;
  std::shared_ptr<MSharedSpace> space_;
  std::unordered_map<int32_t, std::shared_ptr<MSharedObjLeaf>> watched_;
  std::unordered_map<int32_t, int64_t> handledCommits_;
  // (author, packet id) of every packet handed to the listener; dispatcher thread only. The store
  // cannot answer this: it is shared with the other read channels of the number.
  std::set<std::pair<int32_t, int32_t>> delivered_;
  int32_t ownId_ = 0;
  ZTMutex lock_;
  std::shared_ptr<comm::mcapi::IMSession> session_;
  int32_t channelNumber_ = 0;
  IReadChannelListener* listener_ = nullptr;
  std::shared_ptr<CChannelsReaderStore> store_;
  std::set<int32_t> groups_;
  int64_t startTime_ = 0;
  std::unique_ptr<MDispatcher> dispatcher_;
  ChannelEventCallback<CMulticastReadChannel> handler_;
  std::shared_ptr<IMSharedObjListener> spaceListener_;
  std::shared_ptr<IMSharedObjListener> objectListener_;
  bool spaceRegistered_ = false;
};
