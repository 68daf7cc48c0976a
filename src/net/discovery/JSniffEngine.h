// Runs a list of sniffers once under a time limit. Direct and registry sniffers report to the
// engine's collector, script sniffers to its script-run table; the sniffers run in list order in
// one scheduler pass, and the resolutions and script runs they cause count as part of the run.
// The run ends when no work is left or the limit expires, whichever comes first, and the owner
// hears it once; stop cancels everything without telling it. On the scheduler's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "net/discovery/JProxyCollector.h"
#include "net/discovery/JProxySnapshot.h"
#include "net/discovery/JScriptRunTable.h"
#include "net/discovery/JSniffWork.h"
#include "net/discovery/JSniffer.h"
#include "net/sched/JTimerTask.h"

namespace comm::dodiv {

using JSnifferSourceList = std::vector<std::shared_ptr<JProxySnifferFactory>>;

class JSniffEngineListener {
 public:
  virtual ~JSniffEngineListener() = default;
  virtual void onProxyFound(const JResolvedProxy& proxy, const JProxySources& record) = 0;
  // Once per run; the engine may be given its next run from here, not destroyed.
  virtual void onSniffFinished(bool timedOut) = 0;
};

class JSniffEngine : public JTimerTask, private JSniffWorkListener, private JResolvedProxyListener {
 public:
  JSniffEngine(JScheduler& scheduler, JSniffEngineListener* owner, ZTString targetAddress = ZTString());
  ~JSniffEngine() override;
  JSniffEngine(const JSniffEngine&) = delete;
  JSniffEngine& operator=(const JSniffEngine&) = delete;

  // Given to the script-run table of every later run.
  void addProcessorFactory(std::shared_ptr<JScriptProcessorFactory> factory) {
    processorFactories_.push_back(std::move(factory));
  }
  void run(const JSnifferSourceList& sources, int32_t timeLimitMs);
  void stop();

  bool running() const { return running_; }
  // What the current (or last) run resolved.
  const JFoundProxyMap& found() const { return found_; }
  // "(none)" for an empty list, else the factories' names joined with ";".
  static ZTString describe(const JSnifferSourceList& sources);

 private:
  class SniffPass;
  void runSniffers();
  void onTimeout() override;
  void onWorkDone() override;
  void onProxyResolved(const JResolvedProxy& proxy, const JProxySources& record) override;
  void finish(bool timedOut, bool tellOwner);

  JScheduler& scheduler_;
  JSniffEngineListener* owner_;
  ZTString target_;
  std::vector<std::shared_ptr<JScriptProcessorFactory>> processorFactories_;
  JSnifferSourceList sources_;
  std::vector<std::shared_ptr<JProxySniffer>> sniffers_;
  JSniffWork work_{this};
  std::unique_ptr<JProxyCollector> collector_;
  std::unique_ptr<JScriptRunTable> scripts_;
  std::shared_ptr<SniffPass> pass_;
  JSchedulerRef passScheduler_;
  JFoundProxyMap found_;
  bool running_ = false;
};

}  // namespace comm::dodiv
