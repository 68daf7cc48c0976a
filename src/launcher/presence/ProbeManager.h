// Probing: on the broker's schedule the endpoint opens short test connections to a changing
// subset of the service's servers. One probe thread walks the schedule's slots, one per period,
// each slot naming servers by index; every server of a slot gets a probe thread of its own that
// asks the comm process's network service to probe it, a few times.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/containers/ZTContainer.h"
#include "runtime/threads/ZTThread.h"

// What the probes use of the process; tests replace any of them.
struct ProbeServices {
  // One probe of host and port through the network service; 2000 when the host answered.
  std::function<ZTResult(const ZTString& host, const ZTString& port)> probe;
  std::function<ZTResult(uint32_t& value)> random;
  // The tick count in milliseconds.
  std::function<int64_t()> nowMs;
  static ProbeServices defaults();
};

class Probe;

class ProbeThread final : public ZTThread {
 public:
  ProbeThread(const ZTContainer& schedule, uint32_t salt, ProbeServices services);
  ~ProbeThread() override;
  ZTResult run() override;

  // The entry for slot i of count: (salt + i + 1) mod count.
  static int32_t entryIndex(uint32_t salt, int32_t i, int32_t count);
  // The servers of one schedule entry: 2008 for an empty entry or "nil", 2020 when no index was
  // usable; parsing ends at the first bad piece.
  static ZTResult getServersThisPeriod(const ZTString& entry, const std::vector<ZTString>& servers,
                                       std::vector<ZTString>& out);
  // The period in milliseconds: "Period" seconds, 150,000 when that is below 15 s.
  static int64_t periodMs(int32_t seconds);

 private:
  ZTResult startProbesForPeriod_(const std::vector<ZTString>& servers);
  void reap_();
  void stopAllProbes_();

  ZTContainer schedule_;
  uint32_t salt_;
  ProbeServices services_;
  std::mutex listMutex_;  // "ProbeList"
  std::list<std::unique_ptr<Probe>> probes_;
};

class ProbeManager {
 public:
  explicit ProbeManager(ProbeServices services = ProbeServices::defaults());
  ~ProbeManager();
  // A new probe thread for the schedule replaces the current one.
  ZTResult start(const ZTContainer& schedule, uint32_t salt);
  void stop();

 private:
  ProbeServices services_;
  std::mutex mutex_;
  std::shared_ptr<ProbeThread> thread_;
};
