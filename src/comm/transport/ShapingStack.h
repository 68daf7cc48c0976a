// ShapingStack: the lowest layer of a transport protocol block, above the io stack and below
// framing; present only when the shaping mode is not eAbsent. It carries the role of this end,
// the per-direction bandwidth records and the demand this end announces.
//
// Without a token bucket the layer passes packets through (with eCompletePull a pull drains the
// layers above). With one attached (attachTokenBucket) pulls are shaped: the bucket holds
// grant x 1,000 / 80 bytes per 100 ms, refilled to that (no carry-over) every 100 ms of the
// layer's clock, and what was pulled from above leaves in chunks of at most min(tokens, 65,535)
// bytes while at least 32 tokens are left. The refill follows the clock read at each pull, so
// tests move an injected clock; with a session agent on the thread a repeating timed task also
// wakes the stacks below (NotifyEvent) while bytes wait.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

#include "comm/io/bandwidth/ShapingFactory.h"
#include "comm/mcapi/AdjustedTime.h"
#include "comm/schedule/timed/ITimedTask.h"
#include "comm/stack/AbstractAtomicStack.h"
#include "comm/stats/CoreStats.h"

namespace comm::transport {

inline constexpr uint32_t kShapingMinTokens = 32;
inline constexpr uint32_t kShapingMaxChunk = 65535;
inline constexpr int64_t kRefillPeriodMillis = 100;

struct ShapingStats : stats::LayerStats {
  std::optional<uint32_t> grant[2];               // by direction
  std::optional<uint32_t> unclaimedBandwidth[2];  // by direction
  void describe(stats::DescribePairs& pairs, const stats::DescribeOptions& options) const override;
};

class ShapingStack : public stack::AbstractAtomicStack, public io::bandwidth::IBandwidthCallback {
 public:
  // Null clock: the comm clock.
  ShapingStack(std::shared_ptr<io::bandwidth::ShapingConfig> config, std::shared_ptr<ShapingStats> stats,
               AdjustedTime* clock = nullptr);
  ~ShapingStack() override;
  // Directions from the role and the demand from the own direction's record: 2005 for a role
  // other than eEP or eCommSrv, or without that record.
  ZTResult init();
  void pull(stack::PacketList& packets) override;
  void push(stack::PacketList& packets) override;
  void handleInbound(const stack::IStackEvent& event) override;
  const char16_t* name() const override { return u"ShapingStack"; }

  // Shapes from now on at the own grant, or at the base demand before any grant.
  void attachTokenBucket();
  bool isShaped() const { return shaped_; }
  uint32_t rate() const { return rate_; }
  uint32_t tokens() const { return tokens_; }
  uint64_t queuedBytes() const { return queuedBytes_; }
  uint32_t demand() const { return demand_; }
  // The timed task's work: refills when a period has passed and wakes the stacks below while
  // bytes wait.
  void refillTokens();

  const io::bandwidth::ShapingConfig& shapingConfig() const override { return *config_; }
  void setOwnGrant(uint32_t kbps) override;
  void setPeerGrant(uint32_t kbps) override;
  void setOwnUnclaimed(uint32_t kbps) override;
  void setPeerUnclaimed(uint32_t kbps) override;

 private:
  int64_t nowMillis() const { return clock_->now(TimeUnit::eMilliseconds); }
  void setRate(uint32_t kbps);
  bool refillDue();
  bool waiting() const { return queuedBytes_ > 0; }
  ZTResult unshapedPull(stack::PacketList& packets);
  void shapedPull(stack::PacketList& packets);
  ZTResult pullIntoQueue();
  ZTResult emitChunk(stack::PacketList& packets, uint32_t size);
  void emit(stack::PacketList& packets);
  void startRefillTask();
  void stopRefillTask();

  std::shared_ptr<io::bandwidth::ShapingConfig> config_;
  std::shared_ptr<ShapingStats> stats_;
  AdjustedTime* clock_;
  int32_t ownDirection_ = io::bandwidth::Direction::eUpstream;
  int32_t peerDirection_ = io::bandwidth::Direction::eDownstream;
  uint32_t demand_ = 0;
  uint32_t baseDemand_ = 0;
  bool shaped_ = false;
  uint32_t rate_ = 0;  // bytes per refill period
  uint32_t tokens_ = 0;
  int64_t nextRefill_ = 0;
  uint64_t lowWater_ = 0;
  std::deque<stack::StackPacketPtr> queue_;
  uint32_t partialSent_ = 0;  // bytes of the front packet already sent
  uint64_t queuedBytes_ = 0;
  std::shared_ptr<schedule::timed::ITimedTask> refill_;
  bool refillTried_ = false;
};

}  // namespace comm::transport
