// An endpoint as the stand-in meets it: its own routing engine, user peer and event manager, a
// network peer towards the server over a LinkTransport, and the link agreement from its side.
// State helpers run over it as over an endpoint session: a channel they subscribe or unblock is
// asked for over the link. The tests wire its transport to a ServerLink's, or to a socket.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "../LinkAgreement.h"
#include "../LinkTransport.h"
#include "session/dstate/PacketMappers.h"
#include "session/base/EventMgr.h"
#include "session/mcast/PeerChannelAdaptor.h"
#include "session/mcast/UserPeerChannelService.h"

namespace standin::testing {

namespace mcast = comm::session::mcast;
namespace routing = comm::routing::mcast;

// Ties a routing engine to a link so that state helpers can run on it without a full session. The
// helpers call the IStateSessionCore half, which changes the user peer and passes requests to the
// agreement; the agreement is given the ILinkEnd half, through which the network peer's channels
// reach the transport. init must have succeeded before runQuantum, agreement or publisher is used,
// because it creates the objects they dereference. Time advances through runQuantum, which the
// test calls itself.
class EndpointRig : public dstate::IStateSessionCore, public ILinkEnd {
 public:
  EndpointRig(int32_t participant, int32_t server, comm::AdjustedTime* clock)
      : participant_(participant), server_(server), engine_(nullptr, clock), peer_(engine_, nullptr) {}
  // The agreement holds a reference to this rig, so it goes while the network peer and the
  // transport still exist. network_ is null when init failed before creating the peer.
  ~EndpointRig() override {
    agreement_.reset();
    if (network_) engine_.removePeer(network_->number());
  }

  // `serverLink`: the server's link channel; the endpoint's own is (participant, linkNumber).
  ZTResult init(const ChannelUUId& serverLink, int32_t linkNumber) {
    ZTResult result = engine_.init();
    if (!result.isError()) result = peer_.init(0);
    if (result.isError()) return result;
    peer_.setParticipantId(participant_);
    publisher_ = std::make_unique<mcast::EpochPublisher>(peer_, engine_.clock());
    service_ = std::make_shared<mcast::UserPeerChannelService>(peer_, *publisher_);
    auto network =
        engine_.factory()->createPeer(engine_.factory()->nextNumber(), routing::PeerDescriptor::network(), server_);
    // The plain pointer is taken before the move, since `network` may hold nothing afterwards. The
    // engine owns the peer from then on.
    network_ = network.get();
    result = engine_.addPeer(std::move(network));
    if (!result.isError()) result = transport_.init();
    if (result.isError()) return result;
    // The endpoint's own link channel comes before the server's; the server's rig-side counterpart
    // would name them the other way round.
    agreement_ = std::make_unique<LinkAgreement>(*this, LinkChannels{server_, {participant_, linkNumber}, serverLink});
    result = agreement_->init();
    // Stays false while the agreement is being set up, so a channel subscribed before or during
    // that step is subscribed on the user peer but not asked for over the link.
    linked_ = !result.isError();
    return result;
  }
  ZTResult runQuantum() {
    // The agreement, the engine and the events each get their turn even if an earlier one failed.
    // The error returned is the first in that order.
    ZTResult result = agreement_->process();
    const ZTResult engine = engine_.runQuantum();
    const ZTResult events = events_.runQuantum();
    if (!result.isError()) result = engine;
    return result.isError() ? result : events;
  }
  LinkTransport& transport() { return transport_; }
  LinkAgreement& agreement() { return *agreement_; }
  routing::UserPeer& userPeer() { return peer_; }
  mcast::EpochPublisher& publisher() { return *publisher_; }

  // The server's channel `number` subscribed and asked for over the link.
  ZTResult follow(int32_t number) {
    mcast::ChannelElement channel;
    // With server_ 7, follow(923) names the channel with author 7 and number 923.
    const ZTResult result = dstate::buildInfrastructureChannel({server_, number}, channel);
    return result.isError() ? result : subscribeChannel(channel);
  }

  // IStateSessionCore
  int64_t sessionId() const override { return 1; }
  int32_t participantId() const override { return participant_; }
  int32_t entityType() const override { return mcast::EntityType::eEp; }
  // The same value as ServerState::kPacketVersion, so both ends state one version.
  uint16_t getVersion() const override { return 15; }
  std::shared_ptr<dstate::IStateChannelService> channelService() override { return service_; }
  mcast::IEventMgr* eventMgr() override { return &events_; }
  comm::notify::AbstractNet<int64_t>::Target createNotifyTarget() override { return wake_.createTarget(); }
  ZTResult subscribeChannel(const mcast::ChannelElement& channel) override {
    // Subscribing again leaves the existing subscription as it is, but the request below still
    // goes to the agreement each time.
    if (!peer_.isSubscribed(channel.channel())) {
      const ZTResult result = peer_.subscribe(channel.channel(), params(channel.mode));
      if (result.isError()) return result;
    }
    return linked_ ? agreement_->carryUnblock(channel, false) : ZTResult(ZTError::eNoError);
  }
  ZTResult activateChannel(const mcast::ChannelElement& channel) override {
    const ZTResult result = peer_.activate(channel.channel(), params(channel.mode));
    // A channel that is already active counts as success, so a helper may activate it twice.
    return result.getCode() == ZTError::eExists ? ZTResult(ZTError::eNoError) : result;
  }
  // Sends the request over the link and leaves the network peer alone; the ILinkEnd unblock
  // further down is the one that acts on that peer. Before the link is set up this succeeds
  // without asking for anything.
  ZTResult unblockChannel(const ChannelUUId& channel) override {
    mcast::ChannelElement record;
    const ZTResult result = dstate::buildInfrastructureChannel(channel, record);
    return result.isError() || !linked_ ? result : agreement_->carryUnblock(record, false);
  }

  // ILinkEnd
  dstate::IStateSessionCore& core() override { return *this; }
  ZTResult carry(const ChannelUUId& channel) override {
    std::shared_ptr<routing::CarryState> carried;
    // The network peer's carry runs even for a channel the transport already has; the check below
    // then keeps a second adaptor from being added for the same author and number.
    ZTResult result = network_->carry(channel, carried);
    if (result.isError()) return result;
    const auto author = static_cast<uint32_t>(channel.author);
    const auto number = static_cast<uint32_t>(channel.channel);
    if (transport_.hasChannel(author, number)) return ZTError::eNoError;
    return transport_.addChannel(author, number,
                                 std::make_shared<routing::PeerChannelAdaptor>(carried, network_->sharedStats()));
  }
  ZTResult block(const ChannelUUId& channel) override { return network_->block(channel); }
  ZTResult unblock(const ChannelUUId& channel) override { return network_->unblock(channel); }
  // An endpoint carries only what it asked for itself.
  ZTResult route(const P2PChannelElement&, mcast::ChannelElement&) override { return 2020; }

 private:
  // Turns a channel record's mode into routing parameters, so subscribe and activate treat the
  // same mode alike.
  static routing::ChannelParams params(int32_t mode) {
    comm::mcapi::DeliveryFlags flags;
    comm::mcapi::DeliveryFlags::forMode(mode, flags);
    return routing::ChannelParams::fromFlags(flags);
  }

  int32_t participant_;
  int32_t server_;
  routing::MCastEngine engine_;
  routing::UserPeer peer_;
  std::unique_ptr<mcast::EpochPublisher> publisher_;
  std::shared_ptr<mcast::UserPeerChannelService> service_;
  comm::notify::AbstractNet<int64_t> wake_;
  mcast::EventMgr events_;
  // Not owned: the engine holds the peer until the destructor removes it.
  routing::MCastPeer* network_ = nullptr;
  bool linked_ = false;
  // The initializer reads participant_ and engine_, so both must stay declared above it.
  LinkTransport transport_{static_cast<uint32_t>(participant_), engine_.clock()};
  std::unique_ptr<LinkAgreement> agreement_;
};

}  // namespace standin::testing
