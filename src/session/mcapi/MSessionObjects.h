// The remotable objects a session adaptor hands out for the session's channels and groups: one
// per channel id and per group id, each with an object id of its own, forwarding every operation
// to the session's channel or group. They hold it by a shared reference, so an object a plug-in
// keeps past its session meets a detached channel or group (2019), never freed memory.
#pragma once

#include <memory>

#include "processes/rpc/IRemotable.h"
#include "session/mcapi/MChannel.h"
#include "session/mcapi/MGroup.h"

namespace comm::mcapi {

// The IMChannel reads of every kind; `Kind` is the session's channel class of interface `I`.
template <class I, class Kind>
class MChannelObject : public CRemotableObject<I> {
 public:
  // Takes the pointer by value and moves it in, so one construction adds one reference. `channel`
  // must not be null: the methods dereference it without a check.
  explicit MChannelObject(std::shared_ptr<Kind> channel) : channel_(std::move(channel)) {}
  // The session's own channel behind this object, for code that was handed the remotable object
  // and needs the channel itself. The reference owns nothing: it is good while this object or
  // another holder keeps the channel alive.
  Kind& channel() const { return *channel_; }

  // The seven reads from here to getEpoch() add no state and no lock of their own; value and
  // result are the channel's, so a detached channel's refusal reaches the caller unchanged.
  ZTResult getType(int32_t& type) override { return channel_->getType(type); }
  ZTResult getUUID(types::ChannelUUId& id) override { return channel_->getUUID(id); }
  ZTResult getAuthor(int32_t& author) override { return channel_->getAuthor(author); }
  ZTResult getChNum(int32_t& number) override { return channel_->getChNum(number); }
  ZTResult getMode(int32_t& mode) override { return channel_->getMode(mode); }
  ZTResult getActiveSet(IdSet& set) override { return channel_->getActiveSet(set); }
  ZTResult getEpoch(int32_t& epoch) override { return channel_->getEpoch(epoch); }

 protected:
  // Protected rather than private: the derived classes below forward their own operations through
  // it. The constructor sets it and no method here replaces it, so an object stays with one
  // channel for life.
  std::shared_ptr<Kind> channel_;
};

// The sending side with an active set. The two template arguments must be a matching pair, since
// each override calls the method of the same name and arguments on MCastChannelRoot.
class MCastChannelRootObject : public MChannelObject<IMCastChannelRoot, MCastChannelRoot> {
 public:
  using MChannelObject::MChannelObject;
  ZTResult setPreserve(bool preserve) override { return channel_->setPreserve(preserve); }
  ZTResult getPreserve(bool& preserve) override { return channel_->getPreserve(preserve); }
  ZTResult activate() override { return channel_->activate(); }
  ZTResult deactivate() override { return channel_->deactivate(); }
  // There is no out-parameter: the whole answer is the returned code, which passes through as the
  // channel gave it.
  ZTResult isActivated() override { return channel_->isActivated(); }
  ZTResult setWeight(int32_t weight) override { return channel_->setWeight(weight); }
  ZTResult getWeight(int32_t& weight) override { return channel_->getWeight(weight); }
  ZTResult send(const IdSet& newActiveSet, int32_t& epoch) override { return channel_->send(newActiveSet, epoch); }
  // The three-argument form takes two sets of one type, so the compiler cannot notice a swap:
  // removed ids come first, added ids second, here and in the channel.
  ZTResult send(const IdSet& removedIds, const IdSet& addedIds, int32_t& epoch) override {
    return channel_->send(removedIds, addedIds, epoch);
  }
  ZTResult sendInsec(const IdSet& newActiveSet, int32_t& epoch) override {
    return channel_->sendInsec(newActiveSet, epoch);
  }
  ZTResult sendInsec(const IdSet& removedIds, const IdSet& addedIds, int32_t& epoch) override {
    return channel_->sendInsec(removedIds, addedIds, epoch);
  }
};

class MCastChannelLeafObject : public MChannelObject<IMCastChannelLeaf, MCastChannelLeaf> {
 public:
  using MChannelObject::MChannelObject;
  ZTResult subscribe() override { return channel_->subscribe(); }
  ZTResult unsubscribe() override { return channel_->unsubscribe(); }
  ZTResult isSubscribed() override { return channel_->isSubscribed(); }
  ZTResult pull(int32_t value) override { return channel_->pull(value); }
  ZTResult releaseEpoch(int32_t epoch) override { return channel_->releaseEpoch(epoch); }
};

class MFanInChannelRootObject : public MChannelObject<IMFanInChannelRoot, MFanInChannelRoot> {
 public:
  using MChannelObject::MChannelObject;
  ZTResult activate() override { return channel_->activate(); }
  ZTResult deactivate() override { return channel_->deactivate(); }
  ZTResult isActivated() override { return channel_->isActivated(); }
  ZTResult setWeight(int32_t weight) override { return channel_->setWeight(weight); }
  ZTResult getWeight(int32_t& weight) override { return channel_->getWeight(weight); }
};

class MFanInChannelLeafObject : public MChannelObject<IMFanInChannelLeaf, MFanInChannelLeaf> {
 public:
  using MChannelObject::MChannelObject;
  ZTResult subscribe() override { return channel_->subscribe(); }
  ZTResult unsubscribe() override { return channel_->unsubscribe(); }
  ZTResult isSubscribed() override { return channel_->isSubscribed(); }
  ZTResult send(const ZTMemBlockPtr& data, int32_t& epoch) override { return channel_->send(data, epoch); }
  ZTResult sendInsec(const ZTMemBlockPtr& data, int32_t& epoch) override { return channel_->sendInsec(data, epoch); }
};

// The channel kind MSharedSpace works with, through IMSharedChannelLeaf: it subscribes a leaf
// before it reads the id, and unsubscribes it before it destroys the channel.
class MSharedChannelLeafObject : public MChannelObject<IMSharedChannelLeaf, MSharedChannelLeaf> {
 public:
  using MChannelObject::MChannelObject;
  ZTResult subscribe() override { return channel_->subscribe(); }
  ZTResult unsubscribe() override { return channel_->unsubscribe(); }
  ZTResult isSubscribed() override { return channel_->isSubscribed(); }
  // `slot` goes in and `epoch` comes out, both int32_t, so their order matters.
  // MSharedSpace::commitRoot() passes an object's number as the slot: object 3 is sent on slot 3
  // at each of its commits.
  ZTResult send(const ZTMemBlockPtr& data, int32_t slot, int32_t& epoch) override {
    return channel_->send(data, slot, epoch);
  }
  ZTResult sendInsec(const ZTMemBlockPtr& data, int32_t slot, int32_t& epoch) override {
    return channel_->sendInsec(data, slot, epoch);
  }
};

class MGroupObject : public CRemotableObject<IMGroup> {
 public:
  explicit MGroupObject(std::shared_ptr<MGroup> group) : group_(std::move(group)) {}

  // Registrations live in the group, not here: this object keeps no list, so a listener registered
  // through it can be removed through another object over the same group, and dropping this object
  // does not itself unregister it.
  ZTResult registerListener(const std::shared_ptr<IMGroupListener>& listener) override {
    return group_->registerListener(listener);
  }
  ZTResult unregisterListener(const std::shared_ptr<IMGroupListener>& listener) override {
    return group_->unregisterListener(listener);
  }
  ZTResult getId(int32_t& groupId) override { return group_->getId(groupId); }
  ZTResult isMonotonic() override { return group_->isMonotonic(); }
  ZTResult setMembers(const IdSet& members, int32_t versionValue, int32_t& version) override {
    return group_->setMembers(members, versionValue, version);
  }
  ZTResult addMember(int32_t participantId) override { return group_->addMember(participantId); }
  ZTResult getMembers(IdSet& members, int32_t& version) override { return group_->getMembers(members, version); }
  ZTResult isMember(int32_t participantId) override { return group_->isMember(participantId); }

 private:
  std::shared_ptr<MGroup> group_;
};

}  // namespace comm::mcapi
