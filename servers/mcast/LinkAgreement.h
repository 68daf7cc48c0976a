// LinkAgreement: the point-to-point channel state of one link, as either end runs it. Each end
// publishes its records of the channels that travel over the link on its own link channel; a
// direction of a channel opens or closes in two steps (one end asks by setting pending, the other
// confirms by asserting) and only then is sending switched on the link's network peer. A record
// of the neighbour for a channel this end does not carry yet is a request: the end's route
// decides whether the channel exists or may be made from the neighbour's advertisement.
//
// The end with the lower participant id is the left side. One thread; nothing is locked.
#pragma once

#include <cstdint>
#include <memory>

#include "session/dstate/DistributedStateHelper.h"
#include "session/dstate/P2PChannelElement.h"

namespace standin {

namespace dstate = comm::session::mcast::dstate;
using comm::session::mcast::ChannelElement;
using comm::session::mcast::P2PChannelElement;
using comm::session::mcast::P2PSide;
using comm::types::ChannelUUId;

// What the agreement needs of the end that runs it.
class ILinkEnd {
 public:
  virtual ~ILinkEnd() = default;
  // The end's session: participant id, channel service, packet version, channel set-up.
  virtual dstate::IStateSessionCore& core() = 0;
  // On the link's network peer: carry (the transport gets the channel), block and unblock sending.
  virtual ZTResult carry(const ChannelUUId& channel) = 0;
  virtual ZTResult block(const ChannelUUId& channel) = 0;
  virtual ZTResult unblock(const ChannelUUId& channel) = 0;
  // The record of a channel the neighbour asks for; 2020 when the end refuses it.
  virtual ZTResult route(const P2PChannelElement& request, ChannelElement& out) = 0;
};

struct LinkChannels {
  int32_t neighbor = 0;  // the neighbour's participant id
  ChannelUUId local;     // authored by this end
  ChannelUUId peer;      // authored by the neighbour
};

class LinkAgreement : public dstate::IComposedViewListener<P2PChannelElement> {
 public:
  using View = dstate::ComposedView<P2PChannelElement>;
  static constexpr int32_t kOutputId = 5;
  static constexpr int32_t kLevel = 3;
  static constexpr uint32_t kPerPacket = 5;

  LinkAgreement(ILinkEnd& end, const LinkChannels& channels);
  LinkAgreement(const LinkAgreement&) = delete;
  LinkAgreement& operator=(const LinkAgreement&) = delete;

  // Both link channels set up and carried; this end's sending on its own link channel opens at
  // once (the neighbour's confirmation is taken as given).
  ZTResult init();
  ZTResult process() { return engine_.process(); }
  ZTResult carryBlock(const ChannelElement& channel, bool advertised) { return request(channel, advertised, 1); }
  ZTResult carryUnblock(const ChannelElement& channel, bool advertised) { return request(channel, advertised, 2); }
  // Answers again a request of the neighbour that this end's route could not yet place.
  ZTResult retry(const ChannelUUId& channel);
  // This end's record and the neighbour's (null when absent).
  std::shared_ptr<P2PChannelElement> localRecord(const ChannelUUId& channel) const;
  std::shared_ptr<P2PChannelElement> peerRecord(const ChannelUUId& channel) const;
  // Both ends state the same for both sides.
  bool isInSync(const P2PChannelElement& record) const;
  // Whether data of the channel may go out from this end / come in from the neighbour.
  bool sends(const ChannelUUId& channel) const;
  bool receives(const ChannelUUId& channel) const;
  bool localIsLeft() const { return end_.core().participantId() < channels_.neighbor; }
  const LinkChannels& channels() const { return channels_; }

  void handleViewChange(int32_t viewId, const View& view, const dstate::KeySet<P2PChannelElement>& keys) override;

 private:
  using Record = std::shared_ptr<P2PChannelElement>;
  ZTResult buildViews();
  ZTResult create(const ChannelElement& channel, bool advertised, Record& out);
  ZTResult request(const ChannelElement& channel, bool advertised, int32_t action);
  ZTResult flowRequest(int32_t action, const P2PChannelElement& record, int32_t& left, int32_t& right) const;
  ZTResult carryLocal(P2PChannelElement& record, int32_t left, int32_t right);
  ZTResult localSend(P2PChannelElement& record, int32_t value);
  ZTResult sync(const P2PChannelElement& peer, P2PChannelElement& local);
  ZTResult answer(const P2PChannelElement& peer, Record& local);
  static std::shared_ptr<comm::logging::deprecated::MCLogTag> standinTagFor(int64_t sessionId, int32_t neighbor);
  void changed(const P2PChannelElement& record) { localInput_->markKey(record.getKey()); }
  P2PSide& localSide(P2PChannelElement& r) const { return r.side(localIsLeft() ? 0 : 1); }
  const P2PSide& localSide(const P2PChannelElement& r) const { return r.side(localIsLeft() ? 0 : 1); }
  P2PSide& peerSide(P2PChannelElement& r) const { return r.side(localIsLeft() ? 1 : 0); }
  const P2PSide& peerSide(const P2PChannelElement& r) const { return r.side(localIsLeft() ? 1 : 0); }

  ILinkEnd& end_;
  LinkChannels channels_;
  std::shared_ptr<comm::logging::deprecated::MCLogTag> tag_;
  dstate::ViewProcessingEngine engine_;
  std::shared_ptr<dstate::LocalViewInput<P2PChannelElement>> localInput_;
  std::shared_ptr<dstate::ComposedViewInput<P2PChannelElement>> peerInput_;
};

}  // namespace standin
