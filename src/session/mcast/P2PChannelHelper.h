// P2PChannelHelper: the point-to-point channel state of one link between the local participant
// and a directly connected neighbour. Each end publishes its records of the channels that travel
// over the link on its own link channel; a direction of a channel opens or closes in two steps
// (one end asks by setting pending, the other confirms by asserting) and only then is sending
// switched. The same records carry the advertisements of channels the local end authored.
//
// Owned by the channel helper, which runs the two view collections in its point-to-point state
// engine. Agent thread only; nothing here locks.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/logging/LogTag.h"
#include "session/dstate/P2PChannelElement.h"
#include "session/dstate/ViewCollection.h"
#include "session/dstate/ViewMappers.h"
#include "session/base/EventMgr.h"

namespace comm::session::mcast {

class ChannelHelper;
class IChannelCarrier;
class IChannelSessionCore;

// An author of 0 stands for the local participant (local channel) or the neighbour (peer channel).
struct P2PLinkRecord {
  int32_t participantId = 0;  // the neighbour's
  int32_t neighborId = 0;
  types::ChannelUUId localChannel;
  types::ChannelUUId peerChannel;
};

class ChannelBlockEvent : public Event {
 public:
  ChannelBlockEvent(const ChannelElement& channel, int32_t neighborId, int32_t sendUnblocked, int32_t receiveUnblocked)
      : Event(EventType::eChannelBlock),
        channel_(channel),
        neighborId_(neighborId),
        sendUnblocked_(sendUnblocked),
        receiveUnblocked_(receiveUnblocked) {}
  const ChannelElement& channel() const { return channel_; }
  int32_t neighborId() const { return neighborId_; }
  int32_t sendUnblocked() const { return sendUnblocked_; }
  int32_t receiveUnblocked() const { return receiveUnblocked_; }

 private:
  ChannelElement channel_;
  int32_t neighborId_;
  int32_t sendUnblocked_;
  int32_t receiveUnblocked_;
};

class P2PChannelHelper : public dstate::IComposedViewListener<P2PChannelElement> {
 public:
  using View = dstate::ComposedView<P2PChannelElement>;
  static constexpr int32_t kOutputId = 5;

  P2PChannelHelper(IChannelSessionCore* core, ChannelHelper& channels, const P2PLinkRecord& link);
  ~P2PChannelHelper() override;
  P2PChannelHelper(const P2PChannelHelper&) = delete;
  P2PChannelHelper& operator=(const P2PChannelHelper&) = delete;

  // Sets the link channels up and carries them; again on a second call, the earlier collections
  // leaving the state engine first.
  ZTResult init(bool unblockAtStart);
  ZTResult carryBlock(const ChannelElement& channel, bool advertised);
  ZTResult carryUnblock(const ChannelElement& channel, bool advertised);
  // True unless this end's record asserts unblocked for a side (also without a record).
  bool isCarryBlocked(const types::ChannelUUId& channel) const;
  // The pending request of this end's record: 2 when a side waits to unblock, else 1 or 0.
  int32_t getCarryMode(const types::ChannelUUId& channel) const;
  // Copies every record of this end into `out`.
  void getPeerChannels(View& out) const;
  const types::ChannelUUId& localChannel() const { return link_.localChannel; }
  const types::ChannelUUId& peerChannel() const { return link_.peerChannel; }
  const P2PLinkRecord& link() const { return link_; }
  bool localIsLeft() const;

  void handleViewChange(int32_t viewId, const View& view, const dstate::KeySet<P2PChannelElement>& keys) override;

  // This end's record and the neighbour's (null when absent).
  std::shared_ptr<P2PChannelElement> localRecord(const types::ChannelUUId& channel) const;
  std::shared_ptr<P2PChannelElement> peerRecord(const types::ChannelUUId& channel) const;
  const std::shared_ptr<dstate::ComposedViewCollection<P2PChannelElement>>& localCollection() const {
    return localCollection_;
  }
  const std::shared_ptr<dstate::ComposedViewCollection<P2PChannelElement>>& peerCollection() const {
    return peerCollection_;
  }

 private:
  using Record = std::shared_ptr<P2PChannelElement>;
  ZTResult buildViews();
  void dropViews();
  ZTResult linkChannels(ChannelElement& local, ChannelElement& peer);
  ZTResult create(const ChannelElement& channel, bool advertised, Record& out);
  ZTResult carrySomeblock(const ChannelElement& channel, bool advertised, int32_t action);
  ZTResult requestCarry(const ChannelElement& channel, bool advertised, int32_t action);
  ZTResult networkPeer(IChannelCarrier*& out);
  ZTResult flowRequest(int32_t action, const P2PChannelElement& record, int32_t& left, int32_t& right) const;
  bool isInSync(const P2PChannelElement& record) const;
  ZTResult carryLocal(P2PChannelElement& record, int32_t left, int32_t right);
  ZTResult localSend(P2PChannelElement& record, int32_t value);
  ZTResult syncRecord(const P2PChannelElement& peer, P2PChannelElement& local);
  ZTResult handleChange(const P2PChannelElement& peer, Record& local);
  void markChanged(const P2PChannelElement& record);
  P2PSide& localSide(P2PChannelElement& record) const { return record.side(localIsLeft() ? 0 : 1); }
  const P2PSide& localSide(const P2PChannelElement& record) const { return record.side(localIsLeft() ? 0 : 1); }
  P2PSide& peerSide(P2PChannelElement& record) const { return record.side(localIsLeft() ? 1 : 0); }
  const P2PSide& peerSide(const P2PChannelElement& record) const { return record.side(localIsLeft() ? 1 : 0); }

  IChannelSessionCore* core_;
  ChannelHelper& channels_;
  P2PLinkRecord link_;
  std::shared_ptr<dstate::ComposedViewCollection<P2PChannelElement>> localCollection_;
  std::shared_ptr<dstate::ComposedViewCollection<P2PChannelElement>> peerCollection_;
  std::shared_ptr<dstate::LocalViewInput<P2PChannelElement>> localInput_;
  std::shared_ptr<dstate::DirectViewOutput<P2PChannelElement>> localOutput_;
  std::shared_ptr<dstate::ComposedViewOutputMapper<P2PChannelElement>> localMapper_;
  std::shared_ptr<dstate::ComposedViewInput<P2PChannelElement>> peerInput_;
  std::shared_ptr<dstate::DirectViewOutput<P2PChannelElement>> peerOutput_;
  std::shared_ptr<dstate::ListenerOutputMapper<P2PChannelElement>> peerListener_;
  logging::SimpleTag tag_;
};

}  // namespace comm::session::mcast
