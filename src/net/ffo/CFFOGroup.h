// CFFOGroup: one list of channels (the ISP names are its key) with the monitors and servers its
// users attached. The active server's addresses are probed over one connection per channel: a
// numbered 4-byte record ("AB", sequence number least significant byte first) goes out on every
// connection each round and the echoes give RTT samples, kept as exponentially decayed sums with
// a half-life of 30 s (per channel the RTT sum S, per pair the sum of squared differences D, and
// the effective sample count N). After each round, once the group has measured for 30 s, the
// monitors evaluate those sums.
//
// Contract:
// - The group lock (recursive) guards the lists, the address map and every record. Nothing calls
//   the main object while holding it: work for the main object is collected under the lock and
//   done after the outermost operation released it, so the order is always main lock, then group
//   lock.
// - Monitors and servers are attached by pointer and detach themselves before they go; a monitor
//   is called only while it is still attached.
// - tick and onReadable run on the scheduler thread, onConnected and onConnectFailed on the
//   connector thread, the rest on the users' threads.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/ffo/FFOInterfaces.h"
#include "net/ffo/FFOJInetWrapper.h"
#include "runtime/sync/ZTCriticalSection.h"

namespace comm::dodiv {

class CFFOMain;
class CFFOServer;

// One channel's probe connection and its measurements. Times are seconds.
struct FFOAddressRecord {
  ZTString ip;
  CFFOAddressPtr address;
  std::shared_ptr<JSocket> socket;
  bool pending = true;
  bool refused = false;
  int32_t reconnectDelay = 0;
  ZTResult lastSendResult;
  uint8_t remainder[3] = {};
  uint32_t remainderCount = 0;
  uint16_t lastSeq = 0;
  double lastReplyTime = 0;
  double sample = 0;
  double rttSum = 0;
  // By the other channel's ISP name; the same value stands on both sides.
  std::map<std::u16string, double> pairSums;
};

class CFFOGroup : public IFFOGroup, public IFFOConnectCallback, public std::enable_shared_from_this<CFFOGroup> {
 public:
  static constexpr int32_t kMaxPeriod = 30;
  static constexpr double kWarmUpSeconds = 30;
  static constexpr double kHalfLifeSeconds = 30;
  static constexpr int32_t kMaxBackoffSeconds = 60;
  static constexpr int32_t kLostReconnectSeconds = 2;
  static constexpr uint16_t kSilentRounds = 5;
  static constexpr int32_t kCriticalValues = 61;

  CFFOGroup(std::weak_ptr<CFFOMain> main, std::vector<ZTString> key, uint16_t firstSeq);
  ~CFFOGroup() override;

  const std::vector<ZTString>& key() const { return key_; }
  bool hasKey(const std::vector<ZTString>& key) const { return key_ == key; }

  // IFFOGroup
  ZTResult attachPingerSink(const std::shared_ptr<IFFOPingerSink>& sink) override;
  ZTResult detachPingerSink(const std::shared_ptr<IFFOPingerSink>& sink) override;
  ZTResult reserved() override { return ZTError::eNotImplemented; }
  int32_t getState() override;
  ZTResult reconnectAll() override;
  ZTResult setPeriod(int32_t seconds) override;
  int32_t getPeriod() override;
  int32_t channelCount() override { return static_cast<int32_t>(key_.size()); }

  // IFFOConnectCallback
  void onConnected(const ZTString& isp, const ZTString& ip, int32_t cookie,
                   const std::shared_ptr<JSocket>& socket) override;
  void onConnectFailed(const ZTString& isp, const ZTString& ip, const ZTResult& result, int32_t wait) override;

  void addMonitor(IFFOGroupListener* monitor, const std::weak_ptr<IFFOGroupListener>& alive);
  // 2008 "Monitor not found".
  ZTResult removeMonitor(IFFOGroupListener* monitor);
  void addServer(CFFOServer* server);
  // 2008 "Server not found".
  ZTResult removeServer(CFFOServer* server);
  void serverEnabledChanged(CFFOServer* server, bool enabled);
  bool hasServer(const CFFOServer* server);
  bool isActive(const CFFOServer* server);
  bool hasMonitorsOrServers();

  // The scheduler's calls.
  void tick(int64_t now);
  void onReadable(int64_t now, const ZTString& isp, const ZTString& ip, const std::shared_ptr<JSocket>& socket);
  void onMinuteTick();
  // Calls `call` when the monitor is still attached (the group lock is not held during the call).
  void dispatchToMonitor(const IFFOGroupListener* monitor, const std::function<void(IFFOGroupListener&)>& call);

  // The monitors' view of the measurements, under the group lock.
  ZTCriticalSection& lock() { return lock_; }
  const FFOAddressRecord* findRecord(const ZTString& isp) const;
  double pairSum(const ZTString& a, const ZTString& b) const;
  double sampleWeight() const { return sampleWeight_; }
  double criticalT() const { return criticalT_; }
  // S_i × 1000 / N in ms per ISP name; 0 for a missing record or no samples.
  std::vector<int32_t> rttEstimates(const std::vector<ZTString>& isps);

  // The table of critical values by index k (0..60).
  static double criticalValue(int32_t k);

 private:
  using Deferred = std::vector<std::function<void()>>;
  static void runDeferred(Deferred& later);
  std::shared_ptr<CFFOMain> main() const { return main_.lock(); }
  FFOAddressRecord* record(const ZTString& isp);

  void activate(CFFOServer* server);
  void deactivate(Deferred& later);
  void cancelConnections(Deferred& later);
  void closeSocket(FFOAddressRecord& record);
  void connectAll(Deferred& later);
  void activateAnother(const CFFOServer* excluded);
  void revokeActive(Deferred& later);
  void replaceRevoked(CFFOServer* server, int32_t reason, Deferred& later);
  void scheduleReconnect(const ZTString& isp, const FFOAddressRecord& record, int64_t due, Deferred& later);
  bool anyConnectedOrPending() const;
  // Strong references to the attached monitors, taken under the lock.
  std::vector<std::shared_ptr<IFFOGroupListener>> liveMonitors() const;
  void restart();
  void dropConnection(const ZTString& isp, FFOAddressRecord& record, int64_t now, Deferred& later);

  void updateStatistics(int64_t now, std::vector<std::shared_ptr<IFFOGroupListener>>& live);
  void sendRound(int64_t now, Deferred& later);
  void stopRounds(bool hasActive);

  std::weak_ptr<CFFOMain> main_;
  const std::vector<ZTString> key_;
  std::map<std::u16string, FFOAddressRecord> addresses_;
  mutable ZTCriticalSection lock_;
  struct MonitorEntry {
    IFFOGroupListener* monitor;
    std::weak_ptr<IFFOGroupListener> alive;
  };
  std::vector<MonitorEntry> monitors_;
  std::vector<CFFOServer*> servers_;
  CFFOServer* active_ = nullptr;
  std::vector<std::shared_ptr<IFFOPingerSink>> pingerSinks_;

  uint16_t roundSeq_;
  double firstRoundTime_ = 0;
  double lastStatsTime_ = 0;
  double roundSendTime_ = 0;
  double sampleWeight_ = 0;
  double criticalT_ = 0;
  bool hasRun_ = false;
  bool rounding_ = false;
  bool restarting_ = false;
  int32_t period_ = 1;
  int32_t tickCount_ = 0;
};

}  // namespace comm::dodiv
