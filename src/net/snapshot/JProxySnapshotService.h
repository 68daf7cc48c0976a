// The proxy snapshot (service 115): while a user is logged on it watches the settings the fixed
// proxy sources read and, once at its start and after every change, runs discovery over source
// list A on the registry monitor's thread, writing what it found to the ConnectionInfo record
// that the registry sniffer reads back. Its installer also installs the registry monitor (400).
#pragma once

#include <functional>
#include <memory>

#include "net/discovery/JSniffEngine.h"
#include "net/snapshot/JRegMonitor.h"

namespace comm::dodiv {

class DOdivConfig;

// The listener of the snapshot's watch: one discovery run per change, every proxy found since the
// service began written at the end of each run.
class JProxySnapshotRunner : public JRegWatchListener, private JSniffEngineListener {
 public:
  static constexpr int32_t kRunLimitMs = 30000;

  JProxySnapshotRunner(std::shared_ptr<DOdivConfig> config, JRegMonitor* monitor);
  ~JProxySnapshotRunner() override;
  void changed(void* argument) override;
  void stopped(void* argument) override;

 private:
  void onProxyFound(const JResolvedProxy& proxy, const JProxySources& record) override;
  void onSniffFinished(bool timedOut) override;

  std::shared_ptr<DOdivConfig> config_;
  JRegMonitor* monitor_;
  std::unique_ptr<JSniffEngine> engine_;
  JFoundProxyMap found_;
};

// What the snapshot watches, opened for the logged-on user; null when there is none.
using JSnapshotKeyOpener = std::function<std::unique_ptr<JWatchedKey>()>;
// Impersonates the logged-on user and names the desktops' proxy settings files; null when no
// user could be impersonated.
std::unique_ptr<JWatchedKey> openUserProxySettings();

class JProxySnapshot : public JStartableService {
 public:
  JProxySnapshot(std::shared_ptr<JRegWatchListener> runner, JRegMonitor* monitor,
                 JSnapshotKeyOpener opener = openUserProxySettings);
  ~JProxySnapshot() override;
  int32_t getId() const override { return ServiceId::eProxySnapshot; }
  // A running watch is replaced by a new one.
  void start() override;
  void stop() override;
  bool watching() const;

 private:
  void stopLocked();

  mutable ZTCriticalSection lock_;
  std::shared_ptr<JRegWatch> watch_;
  std::shared_ptr<JRegWatchListener> runner_;
  JRegMonitor* monitor_;
  JSnapshotKeyOpener opener_;
};

class JProxySnapshotInstaller : public JServiceInstaller {
 public:
  explicit JProxySnapshotInstaller(JSnapshotKeyOpener opener = openUserProxySettings) : opener_(std::move(opener)) {}
  ZTResult install(DOdivContext& context) override;

 private:
  JSnapshotKeyOpener opener_;
};

}  // namespace comm::dodiv
