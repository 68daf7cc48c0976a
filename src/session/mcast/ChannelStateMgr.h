// ChannelStateMgr: the core manager of the session's channels. It owns the channel state helper
// (the servers' channel records, state channel 925) and the channel helper (cache, routing
// channels, per-link carry state) and forwards to them; any result of 2000 or below answers
// 2000. The connection manager drives it through IChannelCarry.
//
// Agent thread only; locks nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "session/mcast/ChannelHelper.h"
#include "session/mcast/ConnectionMgr.h"
#include "session/mcast/NetworkedCoreMgr.h"

namespace comm::session::mcast {

class IChannelStateMgr : public IChannelCarry {
 public:
  virtual const ChannelHelper::Cache& getDefinitiveCache() const = 0;
  // The composed (aggregate) channel view; empty before init.
  virtual std::shared_ptr<ChannelStateHelper::View> getView() const = 0;
  virtual bool hasChannel(const types::ChannelUUId& channel) const = 0;
  // Lists may be null.
  virtual ZTResult advertise(const types::ChannelUUId& channel, int32_t mode, const IdSet* list1,
                             const IdSet* list2) = 0;
  virtual ZTResult activateChannel(const types::ChannelUUId& channel, int32_t mode, const IdSet* list1,
                                   const IdSet* list2) = 0;
  // Empty when the channel is unknown; answers 2000.
  virtual ZTResult getChannel(const types::ChannelUUId& channel, std::shared_ptr<ChannelElement>& out) const = 0;
  virtual ZTResult connectPeer(const P2PLinkRecord& link) = 0;
  virtual ZTResult newChannelId(types::ChannelUUId& out) = 0;
  virtual ZTResult getLocalP2PChannel(int32_t peerId, types::ChannelUUId& out) const = 0;
  virtual ZTResult getPeerP2PChannel(int32_t peerId, types::ChannelUUId& out) const = 0;

  using IChannelCarry::activateChannel;
  using IChannelCarry::advertise;
  using IChannelCarry::connectPeer;
};

class ChannelStateMgr : public IChannelStateMgr, public INetworkedCoreMgr {
 public:
  // Null statistics: a record of the manager's own.
  ChannelStateMgr(IChannelSessionCore* core, std::shared_ptr<dstate::DStateStats> stats = nullptr);
  ~ChannelStateMgr() override;
  ChannelStateMgr(const ChannelStateMgr&) = delete;
  ChannelStateMgr& operator=(const ChannelStateMgr&) = delete;

  // ICoreMgr / INetworkedCoreMgr
  ZTResult init() override;
  ZTResult runQuantum() override;
  ZTResult activate() override;
  // (server, 925) for a server; nothing for other types.
  ZTResult getInfraChannels(int32_t participantId, int32_t entityType, ChannelIdList& out) override;
  // Any entity type follows the participant's channel state.
  ZTResult registerSource(int32_t participantId, int32_t entityType) override;
  ZTResult includeSource(int32_t, int32_t) override { return ZTError::eNoError; }
  ZTResult excludeSource(int32_t) override { return ZTError::eNoError; }
  ZTResult unregisterSource(int32_t participantId) override;

  // IChannelCarry
  ZTResult activateChannel(const ChannelElement& channel) override;
  ZTResult advertise(const ChannelElement& channel) override;
  ZTResult subscribe(const types::ChannelUUId& channel, int32_t mode) override;
  ZTResult connectPeer(const ServerLink& link) override;
  ZTResult carryBlock(int32_t peerId, const types::ChannelUUId& channel) override;
  ZTResult carryBlock(int32_t peerId, const ChannelIdList& channels) override;
  ZTResult carryUnblock(int32_t peerId, const types::ChannelUUId& channel) override;
  ZTResult carryUnblock(int32_t peerId, const ChannelIdList& channels) override;
  ZTResult getPeerChannels(int32_t peerId, std::vector<ChannelElement>& out) override;
  ZTResult isCarryBlocked(int32_t peerId, const types::ChannelUUId& channel, bool& out) override;
  ZTResult getCarryMode(int32_t peerId, const types::ChannelUUId& channel, int32_t& out) override;

  // IChannelStateMgr
  const ChannelHelper::Cache& getDefinitiveCache() const override;
  std::shared_ptr<ChannelStateHelper::View> getView() const override;
  bool hasChannel(const types::ChannelUUId& channel) const override;
  ZTResult advertise(const types::ChannelUUId& channel, int32_t mode, const IdSet* list1, const IdSet* list2) override;
  ZTResult activateChannel(const types::ChannelUUId& channel, int32_t mode, const IdSet* list1,
                           const IdSet* list2) override;
  ZTResult getChannel(const types::ChannelUUId& channel, std::shared_ptr<ChannelElement>& out) const override;
  ZTResult connectPeer(const P2PLinkRecord& link) override;
  ZTResult newChannelId(types::ChannelUUId& out) override;
  ZTResult getLocalP2PChannel(int32_t peerId, types::ChannelUUId& out) const override;
  ZTResult getPeerP2PChannel(int32_t peerId, types::ChannelUUId& out) const override;

  ChannelStateHelper* stateHelper() { return state_.get(); }
  ChannelHelper* channelHelper() { return channels_.get(); }

 private:
  ZTResult carryAll(int32_t peerId, const ChannelIdList& channels, int32_t kind);

  IChannelSessionCore* core_;
  std::unique_ptr<ChannelStateHelper> state_;
  std::unique_ptr<ChannelHelper> channels_;
  logging::SimpleTag tag_;
};

}  // namespace comm::session::mcast
