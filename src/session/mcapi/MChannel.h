// The five channel objects of a multicast session. Each is the comm process's end of one
// remotable channel interface; the session creates them, hands them out again while they are
// open and keeps every one until it ends. Sending kinds own a send adaptor; receiving kinds read
// the epochs the session's packet store holds for them. Every operation that reads or changes
// session state runs under the session's service guard.
#pragma once

#include <cstdint>
#include <memory>

#include "processes/rpc/IRemotable.h"
#include "session/mcapi/ChannelAdaptors.h"
#include "session/mcapi/FlagResult.h"
#include "session/mcapi/IMChannel.h"
#include "session/mcapi/SessionAgent.h"
#include "session/mcast/ConnectionMgr.h"

namespace comm::mcapi {

class MChannel;

// What a channel needs of its session.
class IChannelHost {
 public:
  virtual ~IChannelHost() = default;
  virtual SessionGate& gate() = 0;
  virtual bool isJoined() const = 0;
  virtual bool isLeaving() const = 0;
  virtual int32_t verbosity() const = 0;
  virtual adapt::IChannelRouting& routing() = 0;
  virtual adapt::SecurityAdaptor& security() = 0;
  virtual PacketStore& store() = 0;
  // The session released every epoch it held of the channel: events pulled for it and not yet
  // delivered are dropped, and the routing engine forgets what it handed, so that a later
  // subscription gets the channel's current epoch whole with its packets.
  virtual void forgetReceived(const types::ChannelUUId& id) = 0;
  // Null while the session has no endpoint.
  virtual session::mcast::IConnectionMgr* connections() = 0;
  virtual void enterActivatedRoot(const types::ChannelUUId& id, MChannel& channel) = 0;
};

// The state every kind shares.
class MChannel {
 public:
  MChannel(int32_t kind, types::ChannelUUId id, int32_t mode, IChannelHost& host);
  virtual ~MChannel() = default;
  MChannel(const MChannel&) = delete;
  MChannel& operator=(const MChannel&) = delete;

  int32_t kind() const { return kind_; }
  const types::ChannelUUId& id() const { return id_; }
  int32_t mode() const { return mode_; }
  bool isOpen() const { return open_; }
  void setOpen(bool open) { open_ = open; }
  bool createdInState() const { return createdInState_; }
  // The session is going: every guarded operation answers 2019 from now on.
  void detach() { host_ = nullptr; }

  // Run under the guard. Receiving kinds: the latest held epoch's set and number.
  virtual void fillActiveSet(IdSet& set);
  virtual int32_t currentEpoch();
  // What the IMChannel reads do, guard included.
  ZTResult guardedActiveSet(IdSet& set);
  ZTResult guardedEpoch(int32_t& epoch);
  // The engine channel's delivery flags; the defaults stay when it has none.
  void deliveryFlags(DeliveryFlags& flags);

 protected:
  // 2021 unless joined and the given state holds; 2000 with `skip` set while leaving.
  ZTResult precondition(bool stateHolds, bool& skip) const;
  ZTResult createRootInState(const IdSet* first, const IdSet* second);
  ZTResult createLeafInState();
  ZTResult joinInState();
  ZTResult leaveInState();
  // How a kind subscribes or activates: which routing channel it makes, whether it joins now
  // (else only again once an earlier send joined), which adaptor it needs.
  struct EnterSteps {
    bool root = false;
    const IdSet* first = nullptr;
    const IdSet* second = nullptr;
    bool joinNow = true;
    const bool* joinedInState = nullptr;
    std::unique_ptr<adapt::SendAdaptor>* adaptor = nullptr;
    bool activatedRoot = false;
  };
  // Guarded: refuses when `flag` is set, then the steps, then sets `flag`.
  ZTResult enter(bool& flag, const EnterSteps& steps);
  // Guarded: when joined, not leaving and `flag` is set, leaves the routing channel and clears it.
  ZTResult leaveAndClear(bool& flag);
  // Guarded: 1001 or 1000.
  ZTResult readFlag(const bool& flag);
  // A send's join of the routing channel, once.
  ZTResult joinOnce(bool& joinedInState);
  // A copy of the bytes sent on the slot; 6002 when the adaptor fails.
  static ZTResult sendCopy(adapt::SendAdaptor& adaptor, int32_t slot, const ZTMemBlockPtr& data, bool secure,
                           int32_t& epoch);
  // A send adaptor with the engine's flags for this channel.
  std::unique_ptr<adapt::SendAdaptor> makeSendAdaptor();
  static void fillFromAdaptor(const adapt::SendAdaptor* adaptor, IdSet& set);

  // The host's gate; once detached one that never admits.
  SessionGate& gate();

  IChannelHost* host_;

 private:
  int32_t kind_;
  types::ChannelUUId id_;
  int32_t mode_;
  bool open_ = true;
  bool createdInState_ = false;
};

// The IMChannel reads of a kind, on top of its interface.
template <class I>
class MChannelOf : public CRemotableObject<I>, public MChannel {
 public:
  using MChannel::MChannel;
  ZTResult getType(int32_t& type) override {
    type = kind();
    return ZTError::eNoError;
  }
  ZTResult getUUID(types::ChannelUUId& channel) override {
    channel = id();
    return ZTError::eNoError;
  }
  ZTResult getAuthor(int32_t& author) override {
    author = id().author;
    return ZTError::eNoError;
  }
  ZTResult getChNum(int32_t& number) override {
    number = id().channel;
    return ZTError::eNoError;
  }
  ZTResult getMode(int32_t& channelMode) override {
    channelMode = mode();
    return ZTError::eNoError;
  }
  ZTResult getActiveSet(IdSet& set) override { return guardedActiveSet(set); }
  ZTResult getEpoch(int32_t& epoch) override { return guardedEpoch(epoch); }
};

class MCastChannelRoot : public MChannelOf<IMCastChannelRoot> {
 public:
  MCastChannelRoot(types::ChannelUUId id, int32_t mode, int32_t weight, bool preserve, IdSet accessGroups,
                   IChannelHost& host);
  const IdSet& accessGroups() const { return accessGroups_; }

  ZTResult setPreserve(bool preserve) override;
  ZTResult getPreserve(bool& preserve) override;
  ZTResult activate() override;
  ZTResult deactivate() override;
  ZTResult isActivated() override;
  ZTResult setWeight(int32_t weight) override;
  ZTResult getWeight(int32_t& weight) override;
  ZTResult send(const IdSet& newActiveSet, int32_t& epoch) override { return sendWhole(newActiveSet, true, epoch); }
  ZTResult send(const IdSet& removedIds, const IdSet& addedIds, int32_t& epoch) override;
  ZTResult sendInsec(const IdSet& newActiveSet, int32_t& epoch) override {
    return sendWhole(newActiveSet, false, epoch);
  }
  ZTResult sendInsec(const IdSet& removedIds, const IdSet& addedIds, int32_t& epoch) override;

  void fillActiveSet(IdSet& set) override { fillFromAdaptor(adaptor_.get(), set); }
  int32_t currentEpoch() override { return adaptor_ ? adaptor_->epochCounter() : 0; }

 private:
  ZTResult sendWhole(const IdSet& newActiveSet, bool secure, int32_t& epoch);
  ZTResult guardedSend(bool secure, const IdSet& removed, const IdSet& added, int32_t& epoch);
  // Under the guard.
  ZTResult sendLocked(bool secure, const IdSet& removed, const IdSet& added, int32_t& epoch);

  int32_t weight_;
  bool preserve_;
  IdSet accessGroups_;
  std::unique_ptr<adapt::SendAdaptor> adaptor_;
  bool activated_ = false;
  bool joinedInState_ = false;
};

class MCastChannelLeaf : public MChannelOf<IMCastChannelLeaf> {
 public:
  MCastChannelLeaf(types::ChannelUUId id, int32_t mode, IChannelHost& host);
  ZTResult subscribe() override;
  ZTResult unsubscribe() override;
  ZTResult isSubscribed() override;
  ZTResult pull(int32_t value) override;
  ZTResult releaseEpoch(int32_t epoch) override;
  // Under the guard.
  bool subscribedNow() const { return subscribed_; }

 private:
  bool subscribed_ = false;
};

class MFanInChannelRoot : public MChannelOf<IMFanInChannelRoot> {
 public:
  MFanInChannelRoot(types::ChannelUUId id, int32_t weight, IdSet accessGroups, IChannelHost& host);
  const IdSet& accessGroups() const { return accessGroups_; }
  ZTResult activate() override;
  ZTResult deactivate() override;
  ZTResult isActivated() override;
  ZTResult setWeight(int32_t weight) override;
  ZTResult getWeight(int32_t& weight) override;
  // Under the guard.
  bool activatedNow() const { return activated_; }

 private:
  int32_t weight_;
  IdSet accessGroups_;
  bool activated_ = false;
};

class MFanInChannelLeaf : public MChannelOf<IMFanInChannelLeaf> {
 public:
  MFanInChannelLeaf(types::ChannelUUId id, IChannelHost& host);
  ZTResult subscribe() override;
  ZTResult unsubscribe() override;
  ZTResult isSubscribed() override;
  ZTResult send(const ZTMemBlockPtr& data, int32_t& epoch) override { return sendBlock(data, true, epoch); }
  ZTResult sendInsec(const ZTMemBlockPtr& data, int32_t& epoch) override { return sendBlock(data, false, epoch); }

  void fillActiveSet(IdSet& set) override { fillFromAdaptor(adaptor_.get(), set); }
  int32_t currentEpoch() override { return adaptor_ ? adaptor_->epochCounter() : 0; }

 private:
  ZTResult sendBlock(const ZTMemBlockPtr& data, bool secure, int32_t& epoch);

  bool subscribed_ = false;
  bool joinedInState_ = false;
  std::unique_ptr<adapt::SendAdaptor> adaptor_;
};

class MSharedChannelLeaf : public MChannelOf<IMSharedChannelLeaf> {
 public:
  static constexpr int32_t kAuthor = 2000000000;
  MSharedChannelLeaf(int32_t channelNumber, IChannelHost& host);
  ZTResult subscribe() override;
  ZTResult unsubscribe() override;
  ZTResult isSubscribed() override;
  ZTResult send(const ZTMemBlockPtr& data, int32_t slot, int32_t& epoch) override {
    return sendBlock(data, slot, true, epoch);
  }
  ZTResult sendInsec(const ZTMemBlockPtr& data, int32_t slot, int32_t& epoch) override {
    return sendBlock(data, slot, false, epoch);
  }

  void fillActiveSet(IdSet& set) override { fillFromAdaptor(adaptor_.get(), set); }
  int32_t currentEpoch() override { return adaptor_ ? adaptor_->epochCounter() : 0; }
  // Under the guard.
  bool subscribedNow() const { return subscribed_; }

 private:
  ZTResult sendBlock(const ZTMemBlockPtr& data, int32_t slot, bool secure, int32_t& epoch);

  bool subscribed_ = false;
  std::unique_ptr<adapt::SendAdaptor> adaptor_;
};

}  // namespace comm::mcapi
