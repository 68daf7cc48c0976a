// The pieces of MSession that its channels and its receive path see: the session as a channel
// host, the listener the user peer wakes receivers through, and the limits of receive.
#pragma once

#include <atomic>

#include <cstddef>
#include <cstdint>
#include <limits>

#include "session/mcapi/MSession.h"

namespace comm::mcapi {

class MSession::ChannelHost : public IChannelHost {
 public:
  explicit ChannelHost(MSession& session) : session_(session) {}
  SessionGate& gate() override;
  bool isJoined() const override;
  bool isLeaving() const override;
  int32_t verbosity() const override { return 0; }
  adapt::IChannelRouting& routing() override;
  adapt::SecurityAdaptor& security() override;
  PacketStore& store() override;
  void forgetReceived(const types::ChannelUUId& id) override;
  session::mcast::IConnectionMgr* connections() override;
  void enterActivatedRoot(const types::ChannelUUId& id, MChannel& channel) override {
    session_.activatedRoots_[id] = &channel;
  }

 private:
  MSession& session_;
};

class MSession::GroupHost : public IGroupHost {
 public:
  explicit GroupHost(MSession& session) : session_(session) {}
  SessionGate& gate() override { return session_.channelHost_->gate(); }
  bool isJoined() const override { return session_.joined_; }
  bool isLeaving() const override { return session_.leaving_; }
  int32_t ownParticipantId() const override { return session_.participant_.participantId; }
  session::mcast::IGroupStateMgr* groups() override;
  session::mcast::IParticipantStateMgr* participants() override;

 private:
  MSession& session_;
};

class MSession::ReceiveWaker : public notify::INotifyListener<uint64_t> {
 public:
  explicit ReceiveWaker(MSession& session) : session_(session) {}
  void notify(uint64_t target, int32_t value) override;

 private:
  MSession& session_;
  // A wake-up is due once the agent's running iteration has let the session go.
  std::atomic<bool> deferred_{false};
};

struct ReceiveTiming {
  // A negative time-out waits without limit.
  static int64_t limitMs(float timeoutMs) {
    if (timeoutMs < 0 || timeoutMs >= static_cast<float>(std::numeric_limits<int32_t>::max()))
      return std::numeric_limits<int32_t>::max();
    return static_cast<int64_t>(timeoutMs);
  }
  // Waits are sliced so that a wake-up the peer never gives costs at most one slice.
  static constexpr int64_t kWaitSliceMs = 50;
  // How long an ended session lets a receive sleep at most.
  static constexpr int64_t kEndedSleepCapMs = 60000;
  // The most blocks one create or get call takes.
  static constexpr size_t kMaxPacketsPerCall = 65536;
};

}  // namespace comm::mcapi
