#include "ServerLink.h"

#include <cstdio>
#include <new>

#include "session/base/EpochCarrier.h"
#include "session/mcast/PeerChannelAdaptor.h"

namespace standin {

namespace {

constexpr int32_t kFirstLinkChannel = 2000000000;
constexpr ZTResultCode kRoutingIncomplete = 2013;
constexpr ZTResultCode kRoutingFailed = 2020;
constexpr int32_t kAdvertisableReserved = 999;

// Numbers an endpoint may advertise: none of the reserved ones, except 999.
bool advertisable(int32_t number) {
  if (number == kAdvertisableReserved) return true;
  return !mcast::isInfrastructureChannel(number) && !(number >= 940 && number <= 950) &&
         number < mcast::kFirstSensingNumber;
}

}  // namespace

ServerLink::ServerLink(ServerState& state, int32_t participant, const ChannelUUId& peerLink)
    : state_(state), participant_(participant), peerLink_(peerLink) {}

ServerLink::~ServerLink() {
  agreement_.reset();
  // The carry states' adaptors live in the transport; the engine peer goes with its carries.
  if (peerNumber_) state_.engine().removePeer(peerNumber_);
  transport_.reset();
}

int32_t ServerLink::linkNumber(int32_t participant) { return kFirstLinkChannel + participant; }

ZTResult ServerLink::init() {
  routing::MCastEngine& engine = state_.engine();
  const int32_t number = engine.factory()->nextNumber();
  std::unique_ptr<routing::MCastPeer> peer =
      engine.factory()->createPeer(number, routing::PeerDescriptor::network(), participant_);
  if (!peer) return ZTError::eNoMemory;
  peer_ = peer.get();
  ZTResult result = engine.addPeer(std::move(peer));
  if (result.isError()) {
    peer_ = nullptr;
    return result;
  }
  peerNumber_ = number;
  transport_ = std::make_shared<LinkTransport>(static_cast<uint32_t>(state_.participantId()), engine.clock());
  result = transport_->init();
  if (result.isError()) return result;
  // Without a link channel of a reserved number no agreement can run; the transport still does.
  if (!mcast::isSystemChannel(peerLink_.channel)) {
    std::fprintf(stderr, "mcast stand-in: participant %d named no link channel (%d); it is carried nothing\n",
                 participant_, peerLink_.channel);
    return ZTError::eNoError;
  }
  const LinkChannels channels{participant_, {state_.participantId(), linkNumber(participant_)}, peerLink_};
  agreement_.reset(new (std::nothrow) LinkAgreement(*this, channels));
  return agreement_ ? agreement_->init() : ZTResult(ZTError::eNoMemory);
}

ZTResult ServerLink::runQuantum() {
  if (!agreement_) return ZTError::eNoError;
  // Subscriptions whose channel became known since are answered now.
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    if (!state_.channelRecord(*it)) {
      ++it;
      continue;
    }
    const ChannelUUId channel = *it;
    it = waiting_.erase(it);
    agreement_->retry(channel);
  }
  return agreement_->process();
}

ZTResult ServerLink::carry(const ChannelUUId& channel) {
  if (!peer_) return ZTError::eNotInitialized;
  std::shared_ptr<routing::CarryState> carried;
  ZTResult result = peer_->carry(channel, carried);
  if (result.isError()) return result;
  if (!carried) return ZTError::eNullPointer;
  const auto author = static_cast<uint32_t>(channel.author);
  const auto number = static_cast<uint32_t>(channel.channel);
  if (transport_->hasChannel(author, number)) return ZTError::eNoError;
  auto adaptor = std::make_shared<routing::PeerChannelAdaptor>(carried, peer_->sharedStats());
  return transport_->addChannel(author, number, adaptor);
}

ZTResult ServerLink::block(const ChannelUUId& channel) {
  return peer_ ? peer_->block(channel) : ZTResult(ZTError::eNotInitialized);
}

ZTResult ServerLink::unblock(const ChannelUUId& channel) {
  return peer_ ? peer_->unblock(channel) : ZTResult(ZTError::eNotInitialized);
}

ZTResult ServerLink::route(const P2PChannelElement& request, ChannelElement& out) {
  const ChannelUUId id = request.channel();
  if (const ChannelElement* known = state_.channelRecord(id)) {
    // Another endpoint's channel travels only to those its lists admit: receivers by the first
    // list, senders of a fan-in channel by the second, both for a shared one.
    if (known->author != participant_ && !mayCarry(*known)) return kRoutingFailed;
    out = *known;
    return ZTError::eNoError;
  }
  // The server's own channels and an endpoint's own state channels are described by number.
  const bool own = id.author == state_.participantId() && state_.engine().hasChannel(id);
  const bool endpointState =
      id.author == participant_ && mcast::isSystemChannel(id.channel) && state_.engine().hasChannel(id);
  if (own || endpointState) return dstate::buildInfrastructureChannel(id, out);
  return routeAdvertised(request, out);
}

bool ServerLink::mayCarry(const ChannelElement& channel) const {
  const bool first = channel.mode != 5;
  const bool second = channel.mode == 5 || channel.mode == 6;
  return (!first || state_.admits(channel.list1.get(), participant_)) &&
         (!second || state_.admits(channel.list2.get(), participant_));
}

ZTResult ServerLink::routeAdvertised(const P2PChannelElement& request, ChannelElement& out) {
  const ChannelUUId id = request.channel();
  if (!request.advertised) {
    // Another's channel not advertised yet: the subscription waits for it.
    if (id.author == participant_ || waiting_.size() >= kMaxWaiting) return kRoutingFailed;
    waiting_.insert(id);
    return kRoutingIncomplete;
  }
  // Only the author speaks for a channel (any member for a shared one), and only for one that may
  // be advertised.
  const bool shared = id.author == mcast::kSharedChannelAuthor && request.mode == 6;
  if ((id.author != participant_ && !shared) || !advertisable(id.channel)) return kRoutingFailed;
  comm::mcapi::DeliveryFlags flags;
  if (comm::mcapi::DeliveryFlags::forMode(request.mode, flags).isError()) return kRoutingFailed;
  // The record keeps only the lists its mode uses.
  const bool second = request.mode == 5 || request.mode == 6;
  const bool first = request.mode != 5;
  out = ChannelElement(id, request.mode, first ? request.list1.get() : nullptr, second ? request.list2.get() : nullptr);
  if (!state_.engine().hasChannel(id)) {
    ZTResult result = state_.userPeer().createChannel(id, routing::ChannelParams::fromFlags(flags));
    if (result.isError() && result.getCode() != ZTError::eExists) return kRoutingFailed;
  }
  return state_.addChannelRecord(out);
}

}  // namespace standin
