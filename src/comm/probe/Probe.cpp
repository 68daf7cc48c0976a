#include "comm/probe/Probe.h"

#include "net/core/DOdivLibrary.h"
#include "net/provider/JSocketProviders.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"

namespace comm::probe {

ProbeCounters::ProbeCounters(Clock clock) : clock_(std::move(clock)), lastReport_(clock_()) {}

ProbeCounters& ProbeCounters::instance() {
  static ProbeCounters* counters = new ProbeCounters([] { return ZTSystemTime::seconds(); });
  return *counters;
}

void ProbeCounters::count(bool succeeded) {
  std::lock_guard<std::mutex> lock(mutex_);
  (succeeded ? succeeded_ : failed_) += 1;
  const uint64_t now = clock_();
  if (now >= lastReport_ && now - lastReport_ < kReportEverySeconds) return;
  ztLog(ZTLogLevel::eStatistics, nullptr, nullptr,
        u"PROBE: %u probes succeeded and %d probes failed since the last report", succeeded_,
        static_cast<int32_t>(failed_));
  succeeded_ = 0;
  failed_ = 0;
  lastReport_ = now;
}

uint32_t ProbeCounters::succeeded() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return succeeded_;
}

uint32_t ProbeCounters::failed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failed_;
}

ZTResult Probe::probe(int32_t selector, const ZTString& host, const std::vector<uint16_t>& ports, int32_t timeoutMs) {
  ZTString portText;
  std::vector<int32_t> list;
  for (const uint16_t port : ports) {
    if (!portText.empty()) portText += u",";
    portText += ZTString::formatFromString(u"%u", static_cast<uint32_t>(port));
    list.push_back(port);
  }
  std::shared_ptr<dodiv::JFailOverSocketProviderBase> provider;
  const ZTResult found = dodiv::DOdivLibrary::findConnectionProvider(selector, host, list, provider);
  if (found.isError()) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Probe::probe: Failed to get provider for target: %s:%s", host.c_str(),
          portText.c_str());
    return found;
  }
  dodiv::JConnectRequest request;
  request.timeoutMs = timeoutMs;
  std::shared_ptr<dodiv::JSocket> socket;
  if (provider->connect(request, socket, -1, nullptr, nullptr).isError()) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Probe::probe: Connect failed for target: %s:%s", host.c_str(),
          portText.c_str());
    return ZTError::eIOError;
  }
  // Only reachability counts: the connection goes at once.
  if (socket) socket->close();
  return ZTError::eNoError;
}

ZTResult Probe::countedProbe(int32_t selector, const ZTString& host, const std::vector<uint16_t>& ports,
                             int32_t timeoutMs, ProbeCounters& counters) {
  const ZTResult result = probe(selector, host, ports, timeoutMs);
  if (selector == 0) counters.count(!result.isError());
  return result;
}

}  // namespace comm::probe
