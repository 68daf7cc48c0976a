// CFFOAgent: fast failover as one multicast session sees it. It hands the session's server
// definition to the lower layer (one monitor and one server), receives the monitor's word that
// another channel is better, and decides whether the session shall move, limited by a token
// budget, two back-offs and a per-channel trouble count. The session polls it
// (schedulerShouldReconnect) and reports how each connection came about.
//
// Contract:
// - The session drives it in this order: construct, setServers, setReporting, Initialize once,
//   then poll; after every connection reconnectSucceeded (for a switch) or
//   schedulerTellsFFOtheCurrentIP (anything else); reconnectFailed for a failed switch.
// - ffoNotify and the sink's reportPerformance arrive on the scheduler thread, the rest on the
//   session's thread. The agent lock serialises them; the lower layer is called with it released
//   (the scheduler thread calls in while holding the group lock).
// - Times are whole seconds of the wall clock (ZTSystemTime::seconds).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "net/ffo/FFOInterfaces.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/sync/ZTCriticalSection.h"

namespace comm::dodiv {

class CFFOMain;
class CFFOAgent;

// Where the agent's statistics rows go (format, type, values): the statistics operation of the
// logging service (processes/logging/LogStatDb.h's logStatDb), installed by the process that owns
// that service. Without a writer the rows are dropped (logged at debug level).
using FFOStatRowWriter = std::function<ZTResult(int32_t format, int32_t type, const int32_t* values, int32_t count)>;
void setFfoStatRowWriter(FFOStatRowWriter writer);

struct FFOParameters {
  bool enable = true;
  int32_t pingFreqSec = 2;
  int32_t p2s_acceptThresholdMs = FFOThreshold::kNotGiven;
  int32_t p2s_acceptThresholdPercent = FFOThreshold::kNotGiven;
  int32_t s2s_acceptThresholdMs = FFOThreshold::kNotGiven;
  int32_t s2s_acceptThresholdPercent = FFOThreshold::kNotGiven;
  int32_t s2p_acceptThresholdMs = FFOThreshold::kNotGiven;
  int32_t s2p_acceptThresholdPercent = FFOThreshold::kNotGiven;
  int32_t backoffFromLastConnectSec = 60;
  int32_t backoffForTokenHandoutSec = 600;
  int32_t tokens = 4;

  // Resets to the defaults and reads the "ffoParams" container; a missing or mistyped key keeps
  // its default. Logs what was read.
  void parse(const ZTContainer& ffoParams);
};

enum class FFOSwitchState : int32_t { eIdle = 0, eSwitchStarted = 1, eReconnecting = 2, eGaveUp = 3 };

struct FFOChannelRecord {
  int32_t index = 0;
  ZTString isp;
  ZTString ip;
  int64_t lastBecameCurrent = 0;
  int64_t lastFfoSuccess = 0;
  int64_t lastSwitchStart = 0;
  int32_t notifyCount = 0;
  int32_t switchStartCount = 0;
  int32_t ffoSuccessCount = 0;
  int32_t timesCurrentCount = 0;
  int32_t troubleCount = 0;
};

// The monitor's sink: forwards notifications to its agent while it has one, and writes at most
// five performance rows.
class CFFOAgentSink : public IFFOMonitorSink {
 public:
  static constexpr int32_t kPerformanceRows = 5;
  explicit CFFOAgentSink(CFFOAgent* agent);
  void notify(int32_t channel) override;
  void reportPerformance(int64_t time, int32_t oldChannel, int32_t newChannel, int32_t beforeOld, int32_t afterOld,
                         int32_t beforeNew, int32_t afterNew) override;
  // The agent is going: later notifications are dropped.
  void detach();

 private:
  std::mutex mutex_;  // held while the agent is called, so that it cannot go meanwhile
  int32_t remainingRows_ = kPerformanceRows;
  int64_t created_;
  CFFOAgent* agent_;
};

class CFFOAgent {
 public:
  static constexpr int64_t kTroubleSeconds = 15;

  // `lower`: the lower layer to use; empty, the process's one.
  explicit CFFOAgent(std::shared_ptr<CFFOMain> lower = nullptr);
  ~CFFOAgent();
  CFFOAgent(const CFFOAgent&) = delete;
  CFFOAgent& operator=(const CFFOAgent&) = delete;

  // The definition's ISP names, IP addresses and ports; one channel per ISP name.
  void setServers(const std::vector<ZTString>& isps, const std::vector<ZTString>& ips,
                  const std::vector<int32_t>& ports);
  void setReporting(bool reporting);
  void Initialize(const FFOParameters& parameters);

  void ffoNotify(int32_t channel);
  // ZTStatus::eYes when the session shall reconnect now to `channel`; eNo otherwise.
  ZTResult schedulerShouldReconnect(int32_t& channel);
  void startReconnectSwitch();
  void reconnectSucceeded();
  void schedulerTellsFFOtheCurrentIP(int32_t channel);
  void reconnectFailed(int32_t step, const ZTResult& result, bool mcsResponse);
  void giveup();
  void logStatDB();

  FFOSwitchState state();
  int32_t currentIp();
  int32_t tokens();
  std::vector<FFOChannelRecord> channels();
  const std::shared_ptr<IFFOMonitor>& monitor() const { return monitor_; }

 private:
  int32_t level() const;
  bool reporting();
  bool validChannel(int32_t channel) const;
  ZTResultCode decideWhetherToSwitchIps(int32_t channel);
  ZTResultCode decide();
  void resetSwitch();
  // Under the agent lock; answers whether the monitor is to be told (after the lock).
  bool updateCurrentIp(int32_t channel);
  void tellMonitor(int32_t channel);
  ZTResult createLowerLayer(const FFOParameters& parameters);

  ZTCriticalSection lock_;
  bool reporting_ = true;
  bool initialized_ = false;
  std::shared_ptr<CFFOMain> lower_;
  std::shared_ptr<CFFOAgentSink> sink_;
  std::shared_ptr<IFFOMonitor> monitor_;
  std::shared_ptr<IFFOServer> server_;
  int32_t tokens_ = 4;
  int32_t maxTokens_ = 4;
  int32_t backoffFromLastConnectSec_ = 60;
  int32_t backoffForTokenHandoutSec_ = 600;
  int64_t lastConnectTime_ = 0;
  int64_t lastTokenTime_ = 0;
  uint32_t refusalLogged_ = 0;
  std::vector<ZTString> isps_;
  std::vector<ZTString> ips_;
  std::vector<int32_t> ports_;
  FFOSwitchState state_ = FFOSwitchState::eIdle;
  int32_t currentIp_ = -1;
  int32_t targetIp_ = -1;
  int32_t lastCheckedIp_ = -1;
  std::vector<FFOChannelRecord> channels_;
};

}  // namespace comm::dodiv
