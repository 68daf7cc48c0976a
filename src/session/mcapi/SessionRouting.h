// SessionRouting: the channels' and adaptors' way into a joined endpoint session: its local user
// peer pushes and pulls, its routing engine tells the delivery flags of a channel, its scheduler
// is woken for a pushed carrier and its adjusted clock gives the time. Runs under the guard.
#pragma once

#include <cstdint>

#include "session/mcapi/ChannelAdaptors.h"
#include "session/mcast/EPSessionCore.h"

namespace comm::mcapi {

class SessionRouting : public adapt::IChannelRouting {
 public:
  // 2008 when the core has no user peer of the participant.
  static ZTResult create(session::mcast::EPSessionCore& core, int32_t participantId,
                         std::unique_ptr<SessionRouting>& out);

  int32_t ownParticipantId() const override { return own_; }
  ZTResult sendEpoch(const EpochCarrier& carrier) override { return peer_.sendEpoch(carrier); }
  ZTResult receive(const types::ChannelUUId& channel, std::vector<routing::mcast::RoutingEvent>& out) override {
    return peer_.receive(channel, out);
  }
  ZTResult forgetHanded(const types::ChannelUUId& channel) override { return peer_.forgetHanded(channel); }
  ZTResult deliveryFlags(const types::ChannelUUId& channel, DeliveryFlags& flags) override;
  ZTResult notify() override;
  int64_t nowMs() override;
  routing::mcast::UserPeer& peer() { return peer_; }

 private:
  SessionRouting(session::mcast::EPSessionCore& core, routing::mcast::UserPeer& peer, int32_t own)
      : core_(core), peer_(peer), own_(own) {}

  session::mcast::EPSessionCore& core_;
  routing::mcast::UserPeer& peer_;
  int32_t own_;
};

// Answers every call with 2021: the routing side of a session that has not joined.
class NoRouting : public adapt::IChannelRouting {
 public:
  int32_t ownParticipantId() const override { return 0; }
  ZTResult sendEpoch(const EpochCarrier&) override { return ZTError::ePreconditionFailed; }
  ZTResult receive(const types::ChannelUUId&, std::vector<routing::mcast::RoutingEvent>&) override {
    return ZTError::ePreconditionFailed;
  }
  ZTResult forgetHanded(const types::ChannelUUId&) override { return ZTError::ePreconditionFailed; }
  ZTResult deliveryFlags(const types::ChannelUUId&, DeliveryFlags&) override { return ZTError::ePreconditionFailed; }
  ZTResult notify() override { return ZTError::ePreconditionFailed; }
  int64_t nowMs() override { return 0; }
};

}  // namespace comm::mcapi
