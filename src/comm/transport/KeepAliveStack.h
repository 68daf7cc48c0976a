// KeepAliveStack: keeps an idle connection alive and declares it dead when nothing has arrived
// for too long. Going down it adds a one-byte keep-alive packet (marker 0xFF) when nothing was
// sent for more than sendPeriod seconds, and raises an ErrorEvent (2010) at every pull once
// nothing was received for timeout seconds; going up it notes the arrival time and removes
// keep-alive packets. Times are whole seconds of the comm clock, given at construction so tests
// can move it; both stay 0 (never failing) until the StartEvent.
//
// Without the explicit-header flag only keep-alive packets carry the marker and data packets are
// told apart by peeking their first header byte: a data packet whose first byte is 0xFF (protocol
// 255 of the protocol multiplexer) is taken for a keep-alive.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/config/IConfigRecord.h"
#include "comm/mcapi/AdjustedTime.h"
#include "comm/schedule/timed/ITimedTask.h"
#include "comm/stack/AbstractAtomicStack.h"
#include "comm/stats/CoreStats.h"
#include "runtime/core/HotPath.h"

namespace comm::transport {

inline constexpr uint8_t kKeepAliveMarker = 0xFF;
inline constexpr uint8_t kKeepAliveDataMarker = 0x00;

struct KeepAliveConfig : config::IConfigRecord {
  uint32_t sendPeriod = 10;     // seconds
  uint32_t checkPeriod = 2;     // seconds
  uint32_t timeout = 30;        // seconds
  bool explicitHeader = false;  // not described
  void describe(config::DescribePairs& pairs, const config::DescribeOptions& options) const override;
};

struct KeepAliveStats : stats::LayerStats {
  int64_t activityChecks = 0;
  void describe(stats::DescribePairs& pairs, const stats::DescribeOptions& options) const override;
};

using KeepAliveHeader = stack::ByteHeader<struct KeepAliveTag>;

class KeepAliveStack : public stack::AbstractAtomicStack {
 public:
  // Null clock: the comm clock.
  KeepAliveStack(std::shared_ptr<KeepAliveConfig> config, std::shared_ptr<KeepAliveStats> stats,
                 AdjustedTime* clock = nullptr);
  ~KeepAliveStack() override;

  // Schedules the repeating activity check with the calling thread's session agent: 2002 without
  // an agent or its scheduling service, else the first failure of making or scheduling the task.
  ZTResult init();
  void pull(stack::PacketList& packets) override;
  void pullTrain(stack::PacketTrain& train) override;
  void push(stack::PacketList& packets) override;
  // As push, car by car; the train is spent.
  void pushTrain(stack::PacketTrain& train) override;
  void handleInbound(const stack::IStackEvent& event) override;
  void handleOutbound(const stack::IStackEvent& event) override;
  const char16_t* name() const override { return u"KeepAliveStack"; }

  // One run of the periodic check: counts it and, when a keep-alive is due, notifies the owner.
  void checkActivity();
  bool isSendDue() const;
  bool hasFailed() const;
  uint64_t lastSend() const { return lastSend_; }
  uint64_t lastReceive() const { return lastReceive_; }

 private:
  uint64_t now() const;
  bool sendDueAt(uint64_t now) const;
  bool failedAt(uint64_t now) const;
  void cancelCheck();
  // False (the failure raised) once nothing was received for too long.
  bool startPull(uint64_t time);
  // Null (counted and logged) without memory.
  stack::StackPacketPtr makeKeepAlive();
  void explicitHeaderFailed(ZTResultCode code);
  // A received header read with `code`: whether its packet goes up (a keep-alive does not; a
  // failure is logged and counted). In line: every packet asks.
  bool admit(ZTResultCode code, const KeepAliveHeader& header) {
    if (code > ZTError::eNoError) return unreadable(code);
    return header.value != kKeepAliveMarker;
  }
  TVQ_COLD_PATH bool unreadable(ZTResultCode code);
  void pushed(ZTResultCode code) const;

  std::shared_ptr<KeepAliveConfig> config_;
  std::shared_ptr<KeepAliveStats> stats_;
  AdjustedTime* clock_;
  uint64_t lastSend_ = 0;
  uint64_t lastReceive_ = 0;
  std::shared_ptr<schedule::timed::ITimedTask> check_;
};

}  // namespace comm::transport
