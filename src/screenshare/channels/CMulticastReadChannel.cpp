/*
 * Finds the writers that offer this channel number and receives their packets. The space listener
 * reports writers' shared objects, the object listener reports the channel numbers listed in them,
 * and objectUpdated subscribes or unsubscribes to match. The dispatcher then brings channel events
 * to handleChannelEvent, from where packets go through handlePacket and processPacket to the
 * shared store and the channel's listener. Where both locks are needed, lock_ is taken before
 * subscriptionsLock_.
 */
#include "screenshare/channels/CMulticastReadChannel.h"

#include "screenshare/channels/CMulticastWriteChannelPublisher.h"
#include "screenshare/channels/ChannelLog.h"

namespace ReceiveEventKind = comm::mcapi::ReceiveEventKind;

namespace {

// Set while one of the space's listener threads is inside a call into a channel: a channel whose
// last reference goes there cannot wait for that thread to unregister its own listener.
thread_local int32_t tListenerCalls = 0;

struct ListenerCall {
  ListenerCall() { ++tListenerCalls; }
  ~ListenerCall() { --tListenerCalls; }
};

}  // namespace

// A writer's object appeared in the space, or left it.
class CMulticastReadChannel::SpaceListener : public CRemotableObject<IMSharedObjListener> {
 public:
  explicit SpaceListener(std::weak_ptr<CMulticastReadChannel> channel) : channel_(std::move(channel)) {}
  ZTResult createMSharedObjEvent(const std::shared_ptr<MSharedObjLeaf>& object) override {
    // Declared before the channel pointer, so it is destroyed after it: if that pointer was the
    // last reference, the channel's destructor still sees a nonzero count and does not wait for
    // its own thread.
    const ListenerCall call;
    if (auto channel = channel_.lock()) channel->objectAdded(object);
    return ZTError::eNoError;
  }
  ZTResult destroyMSharedObjEvent(int32_t owner, const ZTString& name) override {
    const ListenerCall call;
    if (auto channel = channel_.lock()) channel->objectRemoved(owner, name);
    return ZTError::eNoError;
  }

 private:
  std::weak_ptr<CMulticastReadChannel> channel_;
};

// A watched object's new state; its removal comes through the space listener.
class CMulticastReadChannel::ObjectListener : public CRemotableObject<IMSharedObjListener> {
 public:
  explicit ObjectListener(std::weak_ptr<CMulticastReadChannel> channel) : channel_(std::move(channel)) {}
  ZTResult createMSharedObjEvent(const std::shared_ptr<MSharedObjLeaf>& object) override {
    const ListenerCall call;
    if (auto channel = channel_.lock()) channel->objectUpdated(object);
    return ZTError::eNoError;
  }
  ZTResult destroyMSharedObjEvent(int32_t, const ZTString&) override { return ZTError::eNoError; }

 private:
  std::weak_ptr<CMulticastReadChannel> channel_;
};

CMulticastReadChannel::CMulticastReadChannel()
    : subscriptionsLock_(u"CMulticastReadChannel::_subscriptionsLock"), lock_(u"CMulticastReadChannel::_lock") {}

CMulticastReadChannel::~CMulticastReadChannel() {
  // The order matters: listeners go first so that no new subscriptions arise, and the dispatcher
  // goes last because unsubscribe still removes handlers from it.
  releaseListeners();
  {
    ZTGuard<ZTMutex> guard(&lock_);
    watched_.clear();
    space_.reset();
    for (;;) {
      int32_t writer = 0;
      {
        // Held only to pick a writer, since unsubscribe takes this lock itself.
        ZTGuard<ZTMutex> subscriptions(&subscriptionsLock_);
        if (subscriptions_.empty()) break;
        writer = subscriptions_.begin()->first;
      }
      const ZTResult r = unsubscribe(writer);
      channels::logIfError(ZTLogLevel::eWarning, r, ZT_HERE);
      // Erasing the entry after a failure makes sure the loop moves on and ends.
      if (r.isError()) {
        ZTGuard<ZTMutex> subscriptions(&subscriptionsLock_);
        subscriptions_.erase(writer);
      }
    }
    if (store_) channels::logIfError(ZTLogLevel::eWarning, CReaderChannelsStoresManager::instance().releaseStore(channelNumber_), ZT_HERE);
  }
  if (dispatcher_) {
    dispatcher_->stop();
    // Waits for the dispatcher to finish, since its handler points into this object.
    if (dispatcher_->isRunning().getCode() == ZTStatus::eYes) (void)dispatcher_->join(kZTInfinite, false, false);
    dispatcher_.reset();
  }
}

// The channel's listeners leave the space and the watched objects before the space can close: a
// space that closes with listeners still registered warns of each as orphaned. Outside the lock,
// as unregistering waits for the listeners' threads.
void CMulticastReadChannel::releaseListeners() {
  std::unordered_map<int32_t, std::shared_ptr<MSharedObjLeaf>> watched;
  std::shared_ptr<MSharedSpace> space;
  {
    ZTGuard<ZTMutex> guard(&lock_);
    // Takes the whole map in one step, leaving the waiting calls below free of the lock.
    watched.swap(watched_);
    space = space_;
  }
  // On a listener thread the listeners stay registered. They hold only weak pointers, so events
  // that come later find no channel and do nothing.
  if (tListenerCalls != 0) return;
  for (const auto& [owner, object] : watched)
    if (object && objectListener_)
      channels::logIfError(ZTLogLevel::eWarning, object->unregisterListener(objectListener_), ZT_HERE);
  if (space && spaceRegistered_)
    channels::logIfError(ZTLogLevel::eWarning, space->unregisterListener(spaceListener_), ZT_HERE);
}

ZTResult CMulticastReadChannel::init(int32_t channelNumber, const std::set<int32_t>& groups,
                                     const std::shared_ptr<comm::mcapi::IMSession>& session,
                                     const std::shared_ptr<MSharedSpace>& space, IReadChannelListener* listener) {
  ZTGuard<ZTMutex> guard(&lock_);
  // An existing session_ means init has run before. It is set ahead of the steps that can fail, so
  // a failed init cannot be repeated on the same object.
  if (!session || session_ || !space) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  channelNumber_ = channelNumber;
  groups_ = groups;
  session_ = session;
  listener_ = listener;
  store_ = CReaderChannelsStoresManager::instance().getStore(channelNumber, session);
  // processPacket compares send times with this moment to tell new packets from replayed ones.
  ZTResult r = session_->getTime(startTime_);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  handler_.bind(this, &CMulticastReadChannel::handleChannelEvent);
  dispatcher_.reset(new (std::nothrow) MDispatcher(session_, u"CChannelBase::_dispatcher"));
  if (!dispatcher_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  (void)dispatcher_->start();
  space_ = space;
  // Needed before the space listener is registered, because objectAdded uses it to skip the
  // participant's own object.
  r = session_->getParticipantId(ownId_);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // weak_from_this gives a usable pointer only if a shared_ptr owns the channel. Being weak, it
  // lets the channel go while listeners remain.
  spaceListener_ = std::make_shared<SpaceListener>(weak_from_this());
  objectListener_ = std::make_shared<ObjectListener>(weak_from_this());
  r = space_->registerListener(spaceListener_);
  spaceRegistered_ = !r.isError();
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

std::vector<PacketData> CMulticastReadChannel::getPackets() {
  return store_ ? store_->getPackets(groups_) : std::vector<PacketData>();
}

bool CMulticastReadChannel::isSubscribed(int32_t writer) {
  ZTGuard<ZTMutex> guard(&subscriptionsLock_);
  return subscriptions_.count(writer) != 0;
}

void CMulticastReadChannel::objectAdded(const std::shared_ptr<MSharedObjLeaf>& object) {
  ZTGuard<ZTMutex> guard(&lock_);
  // One object is watched per owner; a further one from the same owner is ignored until
  // objectRemoved clears the entry.
  if (!object || object->owner == ownId_ || watched_.count(object->owner) || !objectListener_) return;
  const ZTResult r = object->registerListener(objectListener_);
  if (r.isError()) return channels::logIfError(ZTLogLevel::eWarning, r, ZT_HERE);
  // Entered only after registering worked, so a failed object can be tried again when it is next
  // announced.
  watched_[object->owner] = object;
}

void CMulticastReadChannel::objectUpdated(const std::shared_ptr<MSharedObjLeaf>& object) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (!object || !session_) return;
  const int32_t owner = object->owner;
  const auto handled = handledCommits_.find(owner);
  // Skips commits that are repeated or arrive late: after 500 has been handled, 500 and 450 are
  // ignored and 501 goes on.
  if (handled != handledCommits_.end() && handled->second >= object->timestamp) return;
  handledCommits_[owner] = object->timestamp;
  std::set<int32_t> numbers;
  ZTResult r = object->getInt32Set(CMulticastWriteChannelPublisher::kChannelsMember, numbers);
  if (r.isError()) return channels::logIfError(ZTLogLevel::eWarning, r, ZT_HERE);
  const bool listed = numbers.count(channelNumber_) != 0;
  const bool subscribed = isSubscribed(owner);
  // For channel 7, a list of {5, 7} subscribes if that is not yet done, and a later {5}
  // unsubscribes. When nothing changes, r still holds the successful read and nothing is logged.
  if (!subscribed && listed) r = subscribe(owner);
  else if (subscribed && !listed) r = unsubscribe(owner);
  channels::logIfError(ZTLogLevel::eWarning, r, ZT_HERE);
}

void CMulticastReadChannel::objectRemoved(int32_t owner, const ZTString&) {
  std::shared_ptr<MSharedObjLeaf> object;
  {
    ZTGuard<ZTMutex> guard(&lock_);
    if (isSubscribed(owner)) channels::logIfError(ZTLogLevel::eWarning, unsubscribe(owner), ZT_HERE);
    const auto found = watched_.find(owner);
    if (found == watched_.end()) return;
    object = found->second;
    // Clearing the entry lets objectAdded watch a new object of the same writer.
    watched_.erase(found);
  }
  // Outside the lock: unregistering waits for the object listener's thread, which may be
  // waiting for this lock in objectUpdated.
  channels::logIfError(ZTLogLevel::eWarning, object->unregisterListener(objectListener_), ZT_HERE);
}

ZTResult CMulticastReadChannel::subscribe(int32_t writer) {
  if (isSubscribed(writer)) return ZTError::eExists;
  std::shared_ptr<comm::mcapi::IMCastChannelLeaf> leaf;
  ZTResult r = session_->createMCastChannelLeaf({writer, channelNumber_}, 2, leaf);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  {
    // Entered before subscribing, so that the leaf's first events find it.
    ZTGuard<ZTMutex> guard(&subscriptionsLock_);
    // The -1 says that no epoch has arrived yet, so the first one releases nothing.
    subscriptions_[writer] = Subscription{leaf, -1};
  }
  // Added before the leaf subscribes, so that its first events already have a handler.
  dispatcher_->addHandler(leaf, &handler_);
  r = leaf->subscribe();
  // Any code other than eNoError, even one that is not an error, undoes the steps above: handler,
  // map entry, then leaf.
  if (r.getCode() == ZTError::eNoError) return r;
  dispatcher_->removeHandler(leaf, &handler_);
  {
    ZTGuard<ZTMutex> guard(&subscriptionsLock_);
    subscriptions_.erase(writer);
  }
  (void)session_->destroyMChannel(leaf);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult CMulticastReadChannel::unsubscribe(int32_t writer) {
  std::shared_ptr<comm::mcapi::IMCastChannelLeaf> leaf;
  {
    ZTGuard<ZTMutex> guard(&subscriptionsLock_);
    const auto found = subscriptions_.find(writer);
    if (found == subscriptions_.end()) return ZTError::eNotFound;
    // Copied so that the calls below run without the lock, which handleChannelEvent needs as well.
    leaf = found->second.leaf;
  }
  ZTResult r(ZTError::eNoError);
  dispatcher_->removeHandler(leaf, &handler_);
  // Failures are collected in r rather than returned at once, so the entry is erased and the leaf
  // destroyed in either case.
  if (leaf->isSubscribed().getCode() == ZTStatus::eYes) r.appendResult(leaf->unsubscribe(), ZT_HERE);
  {
    ZTGuard<ZTMutex> guard(&subscriptionsLock_);
    subscriptions_.erase(writer);
  }
  r.appendResult(session_->destroyMChannel(leaf), ZT_HERE);
  return r;
}

void CMulticastReadChannel::handleChannelEvent(const MChannelEvent& event) {
  const int32_t author = event.channel().author;
  std::shared_ptr<comm::mcapi::IMCastChannelLeaf> leaf;
  int32_t release = -1;
  {
    ZTGuard<ZTMutex> guard(&subscriptionsLock_);
    const auto found = subscriptions_.find(author);
    if (found == subscriptions_.end()) {
      ztLog(ZTLogLevel::eWarning, nullptr, channels::kLogCategory, u"%s - Received event from unknown author",
            u"CMulticastReadChannel::handleChannelEvent()");
      return;
    }
    if (event.kind() == ReceiveEventKind::eEpoch) {
      // Each new epoch releases the one before it: after 3 and then 4 arrive, 3 is released and 4
      // is kept as lastEpoch.
      release = found->second.lastEpoch;
      found->second.lastEpoch = static_cast<const comm::mcapi::MEpochEvent&>(event).epoch();
      leaf = found->second.leaf;
    }
  }
  // Done after the lock is dropped; leaf is set only for epoch events.
  if (event.kind() == ReceiveEventKind::eEpoch && release != -1) (void)leaf->releaseEpoch(release);
  if (event.kind() == ReceiveEventKind::eNewPacket)
    handlePacket(author, static_cast<const comm::mcapi::MNewPacketEvent&>(event).packetId());
}

void CMulticastReadChannel::handlePacket(int32_t author, int32_t packetId) {
  // Membership is asked for every packet, so a change in the groups takes effect without a new
  // subscription. A refused packet is not entered in delivered_ and can still be accepted if it
  // comes again.
  if (!isAcceptedAuthor(*session_, groups_, author)) return;
  ZTMemBlockPtr packet;
  ZTResult r = session_->getPacket(author, packetId, packet);
  if (!r.isError()) r = processPacket(packet, author, packetId);
  channels::logIfError(ZTLogLevel::eError, r, ZT_HERE);
}

ZTResult CMulticastReadChannel::processPacket(const ZTMemBlockPtr& packet, int32_t author, int32_t packetId) {
  // An empty packet counts as handled: nothing is stored and nobody is told.
  if (!packet || packet->size() == 0) return ZTError::eNoError;
  PacketData record;
  const ZTResult r = PacketData::readPacket(packet, record);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // Author, channel and id come from the event and must be set before the record is stored, as the
  // store uses author and id to recognise repeats.
  PacketData::setAnchor(record, author);
  PacketData::setChannelId(record, channelNumber_);
  PacketData::setPacketId(record, packetId);
  // A packet that comes again (a new subscription's whole content, a repeated event) was told.
  if (!delivered_.insert({author, packetId}).second) return ZTError::eNoError;
  // The store may already hold this packet from another channel of the same number. delivered_
  // belongs to this channel alone, so its own listener is still told once.
  store_->add(record);
  if (!listener_) return ZTError::eNoError;
  // With a start time of 1000, a packet sent at 1001 is passed on alone, while one sent at 1000 or
  // before makes the listener receive the whole accepted list again, in order of send time.
  if (PacketData::getSendTimestamp(record) > startTime_)
    (void)listener_->packetReceived(record);
  else
    (void)listener_->packetsReplayed(store_->getPackets(groups_));
  return ZTError::eNoError;
}
