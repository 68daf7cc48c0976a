// HeartbeatMgr: tells each session server every 5 seconds that the endpoint is alive (an empty
// packet on the server's heartbeat channel 995) and reads each server's strobes (channel 996),
// whose server time gives the offset of the server's clock from the local session clock. The
// session API's time is the local clock plus the average offset. HeartbeatHelper does the work.
//
// Agent thread only, but for the offset queries, which the session API makes under the
// session's service guard; nothing here locks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "comm/logging/LogTag.h"
#include "comm/mcapi/AdjustedTime.h"
#include "session/dstate/BasePacketMapper.h"
#include "session/base/NotifyNet.h"
#include "session/mcast/NetworkedCoreMgr.h"
#include "session/schedule/SessionTimer.h"

namespace comm::session::mcast {

class IHeartbeatMgr {
 public:
  virtual ~IHeartbeatMgr() = default;
  // Over the servers that have sent a strobe, rounded toward zero; 2008 when none has.
  virtual ZTResult getAverageOffset(int64_t& offsetMs) const = 0;
  // 2008 for a server not in the table.
  virtual ZTResult getServerOffset(int32_t serverId, int64_t& offsetMs) const = 0;
  // As a strobe's time: 0 records nothing; an unknown server is entered.
  virtual ZTResult recordServerTime(int32_t serverId, int64_t serverTimeMs) = 0;
};

// What the heartbeats need of the session.
class IHeartbeatHost {
 public:
  virtual ~IHeartbeatHost() = default;
  virtual int64_t sessionId() const = 0;
  // The channels over the local user peer: heartbeats go out, strobes are pulled and watched.
  virtual std::shared_ptr<dstate::IStateChannelService> channelService() = 0;
  // The connection manager's subscription (the endpoint's channel modes).
  virtual ZTResult subscribeChannel(const types::ChannelUUId& channel, int32_t mode) = 0;
  // Null: no timer quanta and no wake-ups (the tests' host).
  virtual schedule::SessionScheduler* scheduler() = 0;
  // The main comm clock; the timer runs on the scheduler's when there is one.
  virtual AdjustedTime& clock() = 0;
  // The session clock the servers' offsets are taken against.
  virtual AdjustedTime& sessionClock() = 0;
};

class HeartbeatHelper {
 public:
  struct ServerTime {
    int64_t localMs = 0;   // when the last strobe was taken in; 0 while none was
    int64_t offsetMs = 0;  // server time minus localMs
  };

  explicit HeartbeatHelper(IHeartbeatHost& host);
  ~HeartbeatHelper();
  HeartbeatHelper(const HeartbeatHelper&) = delete;
  HeartbeatHelper& operator=(const HeartbeatHelper&) = delete;

  // Every strobe notification also wakes the session; 2004 without a channel service.
  ZTResult init();
  // Sets up the server's strobe channel and watches it; nothing for a known server.
  ZTResult addServer(int32_t serverId);
  void removeServer(int32_t serverId);
  ZTResult sendHeartbeats();
  ZTResult consumeStrobes();
  void recordServerTime(int32_t serverId, int64_t serverTimeMs);
  // 2021 for a number that is no system channel.
  ZTResult setupServerChannel(int32_t serverId, int32_t number);

  const std::map<int32_t, ServerTime>& servers() const { return servers_; }

 private:
  ZTResult sendEpoch(const types::ChannelUUId& channel);
  ZTResult consumeStrobe(int32_t serverId);

  IHeartbeatHost& host_;
  std::shared_ptr<dstate::IStateChannelService> channels_;
  std::map<int32_t, ServerTime> servers_;
  // Per server, the packet of the last heartbeat: the next epoch replaces it.
  std::map<int32_t, int32_t> lastBeat_;
  // One target per server, named by its participant id.
  notify::NotifyNet<int64_t> net_;
  // Which strobe channels have something since the last consumeStrobes.
  notify::NotificationRecorder<int64_t> strobes_{net_};
  notify::AbstractNet<int64_t>::Target wake_;
  logging::SimpleTag tag_;
};

// Parses a strobe block: the server time, then options until the block ends or an unknown tag
// stops them. 2014 (or the reader's failure) when the time or an option's value is cut short.
ZTResult parseStrobe(const ZTMemBlock& block, int64_t& serverTimeMs);

class HeartbeatMgr : public IHeartbeatMgr, public INetworkedCoreMgr {
 public:
  static constexpr int64_t kHeartbeatSeconds = 5;

  explicit HeartbeatMgr(IHeartbeatHost& host);
  ~HeartbeatMgr() override;
  HeartbeatMgr(const HeartbeatMgr&) = delete;
  HeartbeatMgr& operator=(const HeartbeatMgr&) = delete;

  ZTResult init() override;
  ZTResult runQuantum() override;
  ZTResult activate() override { return ZTError::eNoError; }
  // Servers: (id, 995) and (id, 996).
  ZTResult getInfraChannels(int32_t participantId, int32_t entityType, ChannelIdList& out) override;
  ZTResult registerSource(int32_t participantId, int32_t entityType) override;
  ZTResult includeSource(int32_t, int32_t) override { return ZTError::eNoError; }
  ZTResult excludeSource(int32_t) override { return ZTError::eNoError; }
  ZTResult unregisterSource(int32_t participantId) override;

  ZTResult getAverageOffset(int64_t& offsetMs) const override;
  ZTResult getServerOffset(int32_t serverId, int64_t& offsetMs) const override;
  ZTResult recordServerTime(int32_t serverId, int64_t serverTimeMs) override;

  HeartbeatHelper* helper() { return helper_.get(); }

 private:
  std::unique_ptr<HeartbeatHelper> helper_;
  schedule::SessionTimer timer_;
  logging::SimpleTag tag_;
};

}  // namespace comm::session::mcast
