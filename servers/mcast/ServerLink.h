// ServerLink: the stand-in's side of one endpoint connection once the connect exchange is done:
// a network peer of the routing engine, the transport layers over the connection, and the
// point-to-point agreement with the endpoint. A channel the link carries gets a routing layer on
// the transport; nothing of it goes out before the agreement unblocked it.
//
// The endpoint asks for channels through its link records. The server answers for its own
// channels, for the endpoint's own state channels, and for channels some endpoint advertised and
// whose access lists admit this endpoint; an advertisement is taken only from the channel's
// author, for a number that may be advertised and a mode that has flag bytes. Anything else is
// refused. Access is checked when a channel is first asked for, not again afterwards. A shared
// channel has no participant author: the first member to advertise it makes it.
//
// A subscription that comes before the channel's advertisement waits (routing incomplete) and is
// answered once the channel is known; so many wait at most per link.
//
// One thread; nothing is locked.
#pragma once

#include <cstdint>
#include <memory>
#include <set>

#include "LinkAgreement.h"
#include "LinkTransport.h"
#include "ServerState.h"

namespace standin {

class ServerLink : public ILinkEnd {
 public:
  // `peerLink`: the endpoint's own link channel, as its connect request named it.
  ServerLink(ServerState& state, int32_t participant, const ChannelUUId& peerLink);
  ~ServerLink() override;
  ServerLink(const ServerLink&) = delete;
  ServerLink& operator=(const ServerLink&) = delete;

  // The server's link channel for a participant, as the join response tells it.
  static int32_t linkNumber(int32_t participant);

  // The engine peer, the transport and the agreement's start (none without a usable link channel).
  ZTResult init();
  static constexpr size_t kMaxWaiting = 256;

  ZTResult runQuantum();
  LinkTransport& transport() { return *transport_; }
  // Null when the endpoint named no usable link channel.
  LinkAgreement* agreement() { return agreement_.get(); }
  int32_t participant() const { return participant_; }
  int32_t peerNumber() const { return peerNumber_; }
  size_t waitingCount() const { return waiting_.size(); }

  // ILinkEnd
  dstate::IStateSessionCore& core() override { return state_; }
  ZTResult carry(const ChannelUUId& channel) override;
  ZTResult block(const ChannelUUId& channel) override;
  ZTResult unblock(const ChannelUUId& channel) override;
  ZTResult route(const P2PChannelElement& request, ChannelElement& out) override;

 private:
  ZTResult routeAdvertised(const P2PChannelElement& request, ChannelElement& out);
  bool mayCarry(const ChannelElement& channel) const;

  ServerState& state_;
  int32_t participant_;
  ChannelUUId peerLink_;
  int32_t peerNumber_ = 0;
  routing::MCastPeer* peer_ = nullptr;
  std::shared_ptr<LinkTransport> transport_;
  std::unique_ptr<LinkAgreement> agreement_;
  std::set<ChannelUUId> waiting_;  // subscriptions to channels not yet advertised
};

}  // namespace standin
