// The sniffer interfaces of the sniffing engine: a sniffer looks in one place for proxies (or
// proxy scripts) and reports them to the sink it was made with; a factory names the place and
// makes its sniffer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "net/discovery/JProxyRecords.h"

namespace comm::dodiv {

class JScheduler;
class JSniffWork;

// What a factory may hand its sniffer: the engine's sinks, scheduler and work count.
struct JSniffTargets {
  JProxySink* proxies = nullptr;   // direct and registry sniffers
  JScriptSink* scripts = nullptr;  // script sniffers
  JScheduler* scheduler = nullptr;
  JSniffWork* work = nullptr;      // a sniffer's own asynchronous work is counted here
  std::function<int32_t()> remainingMs;  // the time the run still has
};

class JProxySniffer {
 public:
  virtual ~JProxySniffer() = default;
  // On the scheduler thread; reports synchronously or under a count of `work`.
  virtual void handleSniff() = 0;
};

class JProxySnifferFactory {
 public:
  virtual ~JProxySnifferFactory() = default;
  virtual ZTString name() const = 0;
  virtual std::shared_ptr<JProxySniffer> make(const JSniffTargets& targets) = 0;
};

}  // namespace comm::dodiv
