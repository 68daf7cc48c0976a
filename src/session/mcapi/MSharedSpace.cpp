/*
 * Runs the shared space: publishes this participant's objects on a shared channel and keeps the
 * latest state of the objects it hears of. A commit stamps, serialises and sends a root, then
 * stores a copy; a received packet becomes a leaf on the agent's thread, and both paths end in
 * applyState(), which updates the state map and queues the news for listeners. One mutex guards
 * the maps, leaves and counter; it is held across the session calls made here, but released while
 * a thread is joined. start() opens the channels before it makes the agent, and close() undoes
 * this in the opposite order.
 */
#include "session/mcapi/MSharedSpace.h"

#include <new>
#include <utility>

#include "runtime/core/ZTLog.h"
#include "session/mcapi/FlagResult.h"
#include "session/mcapi/MSharedSpaceAgent.h"

using comm::mcapi::ChannelIdSet;
using comm::mcapi::IdSet;
using comm::mcapi::IMSession;
using comm::mcapi::IMSharedChannelLeaf;
using comm::mcapi::MReceiveEvent;
using comm::mcapi::MSlottedPacketEvent;

std::atomic<int32_t> MSharedSpace::verbosity{0};

namespace {

constexpr int32_t kThreadNameMax = 31;
// Both access lists of an activated space channel.
const IdSet kAccessGroups{2};

}  // namespace

ZTResult MSharedObjRoot::commit(int64_t& stamp) {
  if (!space) return MC_FLAG_ERROR(ZTError::eSomeError);
  return space->commitRoot(*this, stamp);
}

// The key is owner and name, not this leaf, so a registration made through an old state still gets
// the later ones.
ZTResult MSharedObjLeaf::registerListener(const std::shared_ptr<IMSharedObjListener>& listener) {
  if (!space) return MC_FLAG_ERROR(ZTError::eSomeError);
  return space->registerObjectListener(MSharedSpace::keyOf(*this), listener);
}

ZTResult MSharedObjLeaf::unregisterListener(const std::shared_ptr<IMSharedObjListener>& listener) {
  if (!space) return MC_FLAG_ERROR(ZTError::eSomeError);
  return space->unregisterObjectListener(MSharedSpace::keyOf(*this), listener);
}

MSharedSpace::MSharedSpace(std::shared_ptr<IMSession> session, int32_t channelA, int32_t channelB, int32_t flag1,
                           int32_t flag2)
    : session_(std::move(session)), channelA_(channelA), channelB_(channelB), flag1_(flag1), flag2_(flag2) {}

ZTResult MSharedSpace::open(const std::shared_ptr<IMSession>& session, int32_t channelNumber, int32_t flag1,
                            int32_t flag2, std::unique_ptr<MSharedSpace>& space) {
  space.reset();
  if (!session) return MC_FLAG_ERROR(ZTError::eSomeError);
  // One number for both channels, so a space made here has channelA_ equal to channelB_, a null
  // leafB_, and sends on leafA_. If start() fails, `made` is destroyed and its close() gives back
  // whatever was already opened.
  std::unique_ptr<MSharedSpace> made(new (std::nothrow) MSharedSpace(session, channelNumber, channelNumber, flag1, flag2));
  if (!made) return MC_FLAG_ERROR(ZTError::eNoMemory);
  const ZTResult r = made->start();
  if (r.isError()) return r;
  space = std::move(made);
  return ZTError::eNoError;
}

// Fills `leaf` in place, so that a leaf whose subscribe or id read fails stays in the member for
// close() to release. The id joins the receiving set last: the agent asks the session for a
// channel only once it is subscribed.
ZTResult MSharedSpace::openChannel(int32_t number, std::shared_ptr<IMSharedChannelLeaf>& leaf) {
  ZTResult r = session_->createMSharedChannelLeaf(number, leaf);
  if (!r.isError() && !leaf) r = ZTError::eNotFound;
  if (!r.isError()) r = leaf->subscribe();
  comm::types::ChannelUUId id;
  if (!r.isError()) r = leaf->getUUID(id);
  if (r.isError()) return MC_FLAG_RESULT(r);
  receiving_[id] = leaf;
  receivingIds_.insert(id);
  return ZTError::eNoError;
}

ZTResult MSharedSpace::start() {
  Lock lock(mutex_);
  ZTResult r = session_->getParticipantId(ownId_);
  if (r.isError()) return MC_FLAG_RESULT(r);
  // Cut to 31 characters: channels 7 and 7 give sharedSpaceAgent_7_7, 20 long and kept; two
  // ten-digit numbers would give 38 and lose the last 7.
  ZTString name = ZTString::formatFromString(u"sharedSpaceAgent_%d_%d", channelA_, channelB_);
  if (name.length() > kThreadNameMax) name = name.substr(0, kThreadNameMax);
  comm::mcapi::MParticipantInfo own;
  r = session_->getParticipant(own);
  if (r.isError()) return MC_FLAG_RESULT(r);
  if (own.joinValue >= 3) {
    r = session_->activateSharedChannel(channelA_, kAccessGroups, kAccessGroups);
    if (!r.isError() && channelB_ != channelA_)
      r = session_->activateSharedChannel(channelB_, kAccessGroups, kAccessGroups);
    if (r.isError()) return MC_FLAG_RESULT(r);
  }
  r = openChannel(channelA_, leafA_);
  if (r.isError()) return r;
  sendingLeaf_ = leafA_;
  if (channelB_ != channelA_) {
    r = openChannel(channelB_, leafB_);
    if (!r.isError()) r = session_->getParticipant(own);
    if (r.isError()) return MC_FLAG_RESULT(r);
    if (own.joinValue == 1) sendingLeaf_ = leafB_;
  }
  // Made last, when leaves and receiving ids are set. start() still holds the lock, so the new
  // thread's first receivingChannels() waits until this method returns.
  agent_.reset(new (std::nothrow) MSharedSpaceAgent(*this, name));
  if (!agent_) return MC_FLAG_ERROR(ZTError::eNoMemory);
  r = agent_->start();
  return r.isError() ? MC_FLAG_RESULT(r) : ZTResult(ZTError::eNoError);
}

MSharedSpace::~MSharedSpace() {
  const ZTResult r = close();
  if (r.isError())
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"MSharedSpace::~MSharedSpace close failed: %d", r.getCode());
}

ZTResult MSharedSpace::close() {
  // Before the lock: the agent takes it in receivingChannels() and handleEvent(), so joining under
  // it could wait for ever. agent_ is null if start() failed early.
  if (agent_) {
    agent_->stop();
    agent_->join(kZTInfinite, false, false);
    agent_.reset();
  }
  Lock lock(mutex_);
  ZTResult result = ZTError::eNoError;
  for (auto* leaf : {&leafA_, &leafB_}) {
    if (!*leaf) continue;
    ZTResult r = (*leaf)->unsubscribe();
    if (!r.isError()) r = session_->destroyMChannel(*leaf);
    if (r.isError() && !result.isError()) result = MC_FLAG_RESULT(r);
    leaf->reset();
  }
  sendingLeaf_.reset();
  receiving_.clear();
  for (size_t i = 0; i < queues_.size(); ++i)
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"MSharedSpace::_sharedSpaceClose listener registered orphaned");
  // Both tables share ownership of the queues. They are emptied first so that `orphans` holds the
  // space's last references and the queues end at its clear(), outside the lock.
  spaceListeners_.clear();
  objectListeners_.clear();
  ListenerTable orphans = std::move(queues_);
  lock.unlock();
  orphans.clear();  // each queue joins its thread; none may wait on our lock meanwhile
  lock.lock();
  for (auto& [name, root] : roots_) root->space = nullptr;
  roots_.clear();
  state_.clear();
  return result;
}

ZTResult MSharedSpace::createSharedObject(const ZTString& name, std::shared_ptr<MSharedObjRoot>& root) {
  Lock lock(mutex_);
  root.reset();
  if (roots_.count(name.c_str()) && roots_[name.c_str()]) return MC_FLAG_ERROR(ZTError::eSomeError);
  return makeRoot(name, root);
}

ZTResult MSharedSpace::makeRoot(const ZTString& name, std::shared_ptr<MSharedObjRoot>& root) {
  // Inserted before the allocation; on failure the entry is erased again so that no name is left
  // with a null root. Both callers hold the lock.
  auto& slot = roots_[name.c_str()];
  slot.reset(new (std::nothrow) MSharedObjRoot(name, ownId_, this));
  if (!slot) {
    roots_.erase(name.c_str());
    return MC_FLAG_ERROR(ZTError::eNoMemory);
  }
  root = slot;
  return ZTError::eNoError;
}

ZTResult MSharedSpace::getSharedObject(const ZTString& name, std::shared_ptr<MSharedObjRoot>& root) {
  Lock lock(mutex_);
  const auto found = roots_.find(name.c_str());
  if (found != roots_.end() && found->second) {
    root = found->second;
    return ZTError::eNoError;
  }
  root.reset();
  return makeRoot(name, root);
}

ZTResult MSharedSpace::destroySharedObject(const std::shared_ptr<MSharedObjRoot>& root) {
  Lock lock(mutex_);
  auto found = root ? roots_.find(root->name.c_str()) : roots_.end();
  // The pointer is compared as well as the name: after an object was destroyed and made again
  // under its name, the old root is refused and the new one stays.
  if (found == roots_.end() || found->second != root) return MC_FLAG_ERROR(ZTError::eSomeError);
  if (root->objectNumber != 0) {
    const ObjectKey key = keyOf(*root);
    std::shared_ptr<const MSharedObjLeaf> gone(new (std::nothrow) MSharedObjLeaf(*root));
    state_.erase(key);
    if (gone) {
      queueOn(spaceListeners_, MSharedObjCallbackKind::eDestroyed, gone);
      auto listeners = objectListeners_.find(key);
      if (listeners != objectListeners_.end()) queueOn(listeners->second, MSharedObjCallbackKind::eDestroyed, gone);
    }
  }
  root->space = nullptr;
  roots_.erase(found);
  return ZTError::eNoError;
}

ZTResult MSharedSpace::commitRoot(MSharedObjRoot& root, int64_t& stamp) {
  Lock lock(mutex_);
  if (root.space != this || !sendingLeaf_) return MC_FLAG_ERROR(ZTError::eSomeError);
  ZTResult r = session_->getTime(stamp);
  if (r.isError()) return MC_FLAG_RESULT(r);
  root.timestamp = stamp;
  if (verbosity > 1)
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"MSharedObjRoot::commit getTime -> %I64d", static_cast<long long>(stamp));
  ZTMemBlockPtr packet = std::make_shared<ZTMemBlock>();
  r = root.writePacket(*packet);
  if (r.isError()) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"compression error: \"%s\"", r.getMessage());
    return r;
  }
  if (verbosity > 1)
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"MSharedObjRoot::commit %s: %u bytes compressed to %u",
          root.name.c_str(), packet->size() >= 4 ? (uint32_t{packet->data()[0]} << 24 | uint32_t{packet->data()[1]} << 16 |
                                                    uint32_t{packet->data()[2]} << 8 | packet->data()[3]) : 0u,
          packet->size() - 8);
  // 0 means not numbered yet. The first two roots committed get 1 and 2, and a second commit of
  // the first uses 1 again. Numbering comes after writePacket(), so a root that cannot be written
  // uses up no number; one whose send fails keeps its number for the next try.
  if (root.objectNumber == 0) root.objectNumber = rootCounter_++;
  int32_t epoch = 0;
  r = sendingLeaf_->send(packet, static_cast<int32_t>(root.objectNumber), epoch);
  if (r.isError()) return MC_FLAG_RESULT(r);
  if (verbosity > 1)
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"MSharedObjRoot::commit %s at %I64d", root.name.c_str(),
          static_cast<long long>(stamp));
  // Reached only after a successful send, so listeners here do not hear of a state that was not
  // sent. They get a copy, as the root stays open to changes.
  std::shared_ptr<const MSharedObjLeaf> copy(new (std::nothrow) MSharedObjLeaf(root));
  if (!copy) return MC_FLAG_ERROR(ZTError::eNoMemory);
  applyState(std::move(copy));
  return ZTError::eNoError;
}

void MSharedSpace::handleEvent(const MReceiveEvent& event) {
  Lock lock(mutex_);
  // The static_cast below is unchecked, so the kind must be tested first.
  if (event.kind() != comm::mcapi::ReceiveEventKind::eSlottedPacket) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr,
          u"MSharedSpace::handleEvent() -> On channel=%d:%d received an unexpected event type=%d",
          event.channel().author, event.channel().channel, static_cast<int32_t>(event.kind()));
    return;
  }
  const auto& packet = static_cast<const MSlottedPacketEvent&>(event);
  if (!packet.data()) return;
  std::shared_ptr<MSharedObjLeaf> object(new (std::nothrow) MSharedObjLeaf(u"", packet.author(), this));
  if (!object) return;
  const ZTResult r = object->readPacket(packet.data()->data(), packet.data()->size());
  if (r.getCode() == ZTError::eBadFormat) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"decompression error: \"%s\"", r.getMessage());
    return;
  }
  if (r.isError()) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"MSharedSpace::handleEvent unserialize failed");
    return;
  }
  if (verbosity > 1)
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"MSharedSpace::handleEvent %d:%s, %u bytes", object->owner,
          object->name.c_str(), packet.data()->size());
  applyState(std::move(object));
}

// Called with the lock held. An unknown key is eCreated for the space's and the object's
// listeners; a known one is eChanged for the object's alone. Two commits of one new object thus
// bring a space listener one callback and an object listener two. Stored leaves are const and
// replaced, not edited, so a queued callback keeps the state it was given.
void MSharedSpace::applyState(std::shared_ptr<const MSharedObjLeaf> object) {
  const ObjectKey key = keyOf(*object);
  auto listeners = objectListeners_.find(key);
  auto [at, added] = state_.try_emplace(key, object);
  if (added) {
    queueOn(spaceListeners_, MSharedObjCallbackKind::eCreated, object);
    if (listeners != objectListeners_.end()) queueOn(listeners->second, MSharedObjCallbackKind::eCreated, object);
    return;
  }
  at->second = object;
  if (listeners != objectListeners_.end()) queueOn(listeners->second, MSharedObjCallbackKind::eChanged, object);
}

void MSharedSpace::queueOn(const ListenerTable& table, int32_t kind, const std::shared_ptr<const MSharedObjLeaf>& object) {
  for (const auto& [listener, queue] : table) queue->queueCallback(kind, object);
}

// Returns a copy, so that the agent can wait in receive() without the lock.
ChannelIdSet MSharedSpace::receivingChannels() {
  Lock lock(mutex_);
  return receivingIds_;
}
