// The two detection runs of the detecting spec provider and what they detect with.
//
// The start-up run tries the stored specs: the last good one and the manual ones, each with its
// proxy host resolved; the first is verified against the server by up to two probes (the second
// to the next address a second after the first), when the protocol has a probe for it. The full run first asks proxy discovery what proxies this
// computer has, then runs one detection task per server address, alternating between the server
// groups, pausing 30 s after every address failed once, until a route verifies or its time is
// spent.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "net/connect/JLastGoodLoader.h"
#include "net/detect/JCdaTask.h"
#include "net/detect/JJediProtocol.h"
#include "net/detect/JJediSpecProvider.h"
#include "net/discovery/JSniffEngine.h"

namespace comm::dodiv {

class DOdivConfig;

// The routes that need no proxy: TLS direct and transparent when 443 is acceptable, a direct route
// on every other acceptable port.
class JDirectRoutes : public JDetectionSource {
 public:
  explicit JDirectRoutes(JPortList ports) : ports_(std::move(ports)) {}
  ZTString name() const override { return u"Direct"; }
  std::vector<JRouteOffer> routes() const override;

 private:
  JPortList ports_;
};

// The proxies discovery found in one place.
class JDiscoveredProxies : public JDetectionSource {
 public:
  JDiscoveredProxies(ZTString name, std::vector<ConnSpec> proxies)
      : name_(std::move(name)), proxies_(std::move(proxies)) {}
  ZTString name() const override { return name_; }
  std::vector<ConnSpec> proxies() const override { return proxies_; }

 private:
  ZTString name_;
  std::vector<ConnSpec> proxies_;
};

// The direct routes first, then one source per place a proxy was found, in the order of preference
// of the places; a proxy found in several places goes with the first.
std::vector<std::shared_ptr<const JDetectionSource>> makeDetectionSources(const JFoundProxyMap& found,
                                                                          const JPortList& ports);

// What both runs are built with: the provider's configuration, authentication and ports.
struct JCdaRunContext {
  JJediSpecProvider* provider = nullptr;
  JCdaRunOwner* owner = nullptr;
  std::shared_ptr<const JConnectCore> core;
  std::shared_ptr<DOdivConfig> config;
};

class JFullCdaRun : public JCdaRun, private JCdaTaskOwner, private JSniffEngineListener {
 public:
  static constexpr int32_t kPauseMs = 30000;
  static constexpr int32_t kDiscoveryMs = 10000;

  explicit JFullCdaRun(JCdaRunContext context) : context_(std::move(context)) {}
  ~JFullCdaRun() override;
  void start(JScheduler& scheduler, int32_t allottedMs) override;
  void stop() override;
  // Detection without discovery (tests, and a configuration without proxy sources).
  void setSources(std::vector<std::shared_ptr<const JDetectionSource>> sources);

 private:
  using Timer = JMemberDeadline<JFullCdaRun>;

  void discover();
  void attempt();
  void onCdaTaskEnded(JCdaTask& task, bool success) override;
  void taskEnded();
  void onRouteVerified(JCdaTask& task, const JFoundRoute& route) override;
  void onProxyFound(const JResolvedProxy&, const JProxySources&) override {}
  void onSniffFinished(bool timedOut) override;
  void paused();
  void timedOut();
  void report();
  void setDetectors(JCdaTask& task);

  JCdaRunContext context_;
  JScheduler* scheduler_ = nullptr;
  Timer timeout_{*this, &JFullCdaRun::timedOut};
  Timer pause_{*this, &JFullCdaRun::paused};
  std::unique_ptr<JSniffEngine> discovery_;
  bool sourcesGiven_ = false;
  std::vector<std::shared_ptr<const JDetectionSource>> sources_;
  std::unique_ptr<JCdaTask> task_;
  // Tasks that ended go when the run does: one may end inside the start of the next.
  std::vector<std::unique_ptr<JCdaTask>> ended_;
  uint32_t failed_ = 0;
  uint64_t startMs_ = 0;
  bool running_ = false;
  bool reported_ = false;
};

class JCdaStartupRun : public JCdaRun,
                       private JProbeListener,
                       private JProxyAddressResolverListener,
                       private JLastGoodListener {
 public:
  static constexpr int32_t kSecondProbeMs = 1000;
  // Source bits of the stored specs: R for the last good one, U for the manual ones.
  static constexpr uint32_t kLastGoodBit = 4;
  static constexpr uint32_t kManualBit = 256;

  explicit JCdaStartupRun(JCdaRunContext context) : context_(std::move(context)) {}
  ~JCdaStartupRun() override;
  void start(JScheduler& scheduler, int32_t allottedMs) override;
  void stop() override;

 private:
  using Timer = JMemberDeadline<JCdaStartupRun>;

  void readStored();
  void onLastGood(const std::shared_ptr<ConnSpec>& spec) override;
  void resolveNext();
  void onAddressesResolved(const JIpList& addresses) override;
  void onResolutionFailed(const ZTResult& result) override;
  void storedRead();
  void probe();
  void secondProbe();
  void onProbeConnected(JProbe& probe) override;
  void onProbeFailed(JProbe& probe, const ZTResult& result) override;
  void probeEnded();
  void timedOut() { report(); }
  void report();
  void stopTasks();

  JCdaRunContext context_;
  JScheduler* scheduler_ = nullptr;
  Timer timeout_{*this, &JCdaStartupRun::timedOut};
  Timer probeTimer_{*this, &JCdaStartupRun::secondProbe};
  // The last good spec is loaded first; the manual ones follow it.
  std::unique_ptr<JLastGoodLoader> lastGood_;
  std::vector<std::shared_ptr<ConnSpec>> stored_;
  size_t resolving_ = 0;
  JProxyAddressResolver resolver_{this};
  JCdaResults candidates_;
  std::vector<std::shared_ptr<JProbe>> probes_;
  std::shared_ptr<bool> verified_ = std::make_shared<bool>(false);
  uint32_t probesRunning_ = 0;
  bool running_ = false;
  bool reported_ = false;
};

// The runs of the detecting spec provider in production.
class JJediCdaRuns : public JCdaRunFactory {
 public:
  std::unique_ptr<JCdaRun> makeStartup(JJediSpecProvider& provider, JCdaRunOwner& owner) override;
  std::unique_ptr<JCdaRun> makeFull(JJediSpecProvider& provider, JCdaRunOwner& owner) override;
};

// Service 100: makes detecting spec providers.
class JJediSpecProviderFactory : public JSpecProviderFactory {
 public:
  JJediSpecProviderFactory() : JSpecProviderFactory(ServiceId::eJediSpecProvider) {}
  JSpecProviderPtr create(const JPortList& ports) override;
};

}  // namespace comm::dodiv
