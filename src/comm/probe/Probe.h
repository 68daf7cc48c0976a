// Whether a host can be reached on any of a list of ports: one connection through a connection
// provider of the network layer, released at once. The counting form also counts the outcomes of
// the network service's probes and logs the counts at most once an hour.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

namespace comm::probe {

class ProbeCounters {
 public:
  static constexpr uint64_t kReportEverySeconds = 3600;
  using Clock = std::function<uint64_t()>;  // seconds since 1970

  explicit ProbeCounters(Clock clock);
  static ProbeCounters& instance();
  // Counts one outcome; the first count an hour after the last report (or after the clock went
  // back) logs the counts, this one included, and starts them again.
  void count(bool succeeded);
  uint32_t succeeded() const;
  uint32_t failed() const;

 private:
  mutable std::mutex mutex_;
  Clock clock_;
  uint64_t lastReport_;
  uint32_t succeeded_ = 0;
  uint32_t failed_ = 0;
};

class Probe {
 public:
  // 2000 when a connection opened, the provider lookup's result when no provider was found, 2010
  // when the connection failed.
  static ZTResult probe(int32_t selector, const ZTString& host, const std::vector<uint16_t>& ports, int32_t timeoutMs);
  // The same; with selector 0 the outcome is counted.
  static ZTResult countedProbe(int32_t selector, const ZTString& host, const std::vector<uint16_t>& ports,
                               int32_t timeoutMs, ProbeCounters& counters = ProbeCounters::instance());
};

}  // namespace comm::probe
