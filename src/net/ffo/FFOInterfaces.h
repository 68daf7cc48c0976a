// Fast failover's interfaces between its layers: the agent above, the monitors and servers its
// users hold, the groups that probe one list of channels, and the connector and scheduler threads
// below them.
//
// Contract:
// - A channel is an index into a group's list of ISP names; channel 0 is the primary.
// - Times are microseconds of ZTClock::microseconds unless a name says otherwise; tests move them
//   with pal::setClock.
// - Sinks and listeners are called on the fast-failover threads ("FFOScheduler" for monitor
//   notifications and probe rounds, "FFOConnectThread" for connection results) without any lock
//   of the caller held, except evaluate and apply, which run under the group lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

namespace comm::dodiv {

class JSocket;

// The monitor's thresholds: absolute (ms) at even kinds, relative (%) at odd ones.
namespace FFOThreshold {
inline constexpr int32_t ePrimaryToSecondaryMs = 0;
inline constexpr int32_t ePrimaryToSecondaryPercent = 1;
inline constexpr int32_t eSecondaryToPrimaryMs = 2;
inline constexpr int32_t eSecondaryToPrimaryPercent = 3;
inline constexpr int32_t eSecondaryToSecondaryMs = 4;
inline constexpr int32_t eSecondaryToSecondaryPercent = 5;
inline constexpr int32_t kCount = 6;
// The value of a parameter that was not given; stored as kDefault.
inline constexpr int32_t kNotGiven = 2147483647;
inline constexpr int32_t kDefault = 20;
}  // namespace FFOThreshold

// Only the first five channels are accounted in the statistics.
inline constexpr int32_t kFfoAccountedChannels = 5;

struct FFOStatistics {
  int32_t _secondsTotal = 0;
  int32_t _switchCount = 0;
  int32_t _secondsCurrentIsBest = 0;
  int32_t _secondsActive[kFfoAccountedChannels] = {};
  int32_t currentRttMs = 0;
  int32_t currentChannel = 0;
};

// The monitor's user: told which channel is better, and how a switch turned out.
class IFFOMonitorSink {
 public:
  virtual ~IFFOMonitorSink() = default;
  virtual void notify(int32_t channel) = 0;
  // RTT estimates in ms; `time` in µs.
  virtual void reportPerformance(int64_t time, int32_t oldChannel, int32_t newChannel, int32_t beforeOld,
                                 int32_t afterOld, int32_t beforeNew, int32_t afterNew) = 0;
};

// The user's view of a monitor; every operation takes the monitor lock.
class IFFOMonitor {
 public:
  virtual ~IFFOMonitor() = default;
  // 2005 "Invalid channel number" outside the channels; a failure to schedule the follow-up.
  virtual ZTResult setCurrentChannel(int32_t channel) = 0;
  virtual int32_t getCurrentChannel() = 0;
  virtual void setReporting(bool reporting) = 0;
  // 2005 for a kind outside 0..5 or a value outside its range; the stored value is unchanged.
  virtual ZTResult setThreshold(int32_t kind, int32_t value) = 0;
  virtual ZTResult getThreshold(int32_t kind, int32_t& value) = 0;
  virtual void resetStatistics() = 0;
  virtual void getStatistics(FFOStatistics& statistics) = 0;
  virtual int32_t channelCount() = 0;
};

// The group's view of an attached monitor, called on the scheduler thread.
class IFFOGroupListener {
 public:
  virtual ~IFFOGroupListener() = default;
  virtual void onIdleTick(int64_t now) = 0;
  virtual void evaluate() = 0;
  virtual void apply() = 0;
  virtual void onSwitchFollowUp(int64_t time, int32_t oldChannel, int32_t newChannel,
                                const std::vector<int32_t>& before) = 0;
  virtual void onPerformanceReport(int64_t time, int32_t oldChannel, int32_t newChannel,
                                   const std::vector<int32_t>& before, const std::vector<int32_t>& after) = 0;
  virtual void onMinuteTick() = 0;
};

// Told when a group's probe rounds start and stop.
class IFFOPingerSink {
 public:
  virtual ~IFFOPingerSink() = default;
  virtual void onRoundsStarted() = 0;
  virtual void onRoundsStopped(bool hasActiveServer) = 0;
};

// A group as its users see it.
class IFFOGroup {
 public:
  virtual ~IFFOGroup() = default;
  virtual ZTResult attachPingerSink(const std::shared_ptr<IFFOPingerSink>& sink) = 0;
  virtual ZTResult detachPingerSink(const std::shared_ptr<IFFOPingerSink>& sink) = 0;
  // Always 2018.
  virtual ZTResult reserved() = 0;
  // 1 without active server, 2 with one while no rounds run, 3 while rounds run.
  virtual int32_t getState() = 0;
  // 2020 when the group has left the registry.
  virtual ZTResult reconnectAll() = 0;
  virtual ZTResult setPeriod(int32_t seconds) = 0;
  virtual int32_t getPeriod() = 0;
  virtual int32_t channelCount() = 0;
};

// A group as the connector sees it; called on the connector thread.
class IFFOConnectCallback {
 public:
  virtual ~IFFOConnectCallback() = default;
  virtual void onConnected(const ZTString& isp, const ZTString& ip, int32_t cookie,
                           const std::shared_ptr<JSocket>& socket) = 0;
  virtual void onConnectFailed(const ZTString& isp, const ZTString& ip, const ZTResult& result, int32_t wait) = 0;
};

namespace FFORevokeReason {
inline constexpr int32_t eRefused = 0;        // the server refused the handshake
inline constexpr int32_t eOtherInstance = 1;  // another server instance answered (cookie)
}  // namespace FFORevokeReason

class IFFOServerListener {
 public:
  virtual ~IFFOServerListener() = default;
  virtual void onRevoked(int32_t reason) = 0;
  virtual void onActiveChanged(bool active) = 0;
};

class IFFOServer {
 public:
  virtual ~IFFOServer() = default;
  virtual ZTResult setEnabled(bool enabled) = 0;
  // 0 detached, 1 disabled, 2 enabled but not active, 3 active.
  virtual int32_t getState() = 0;
};

// Work the scheduler runs when it falls due.
class IFFOTimedTask {
 public:
  virtual ~IFFOTimedTask() = default;
  virtual void run() = 0;
};

}  // namespace comm::dodiv
