// What the fast-failover tests share: the probe stand-in of servers/ (ffo_server.py) with its
// control file, providers that route a channel's address to one of its loopback ports, connected
// socket pairs, and recording sinks.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/ffo/FFOInterfaces.h"
#include "net/provider/JCommProviderCreator.h"
#include "net/socket/JSocket.h"
#include "net/spec/JSpecProviderBroker.h"
#include "testsupport/TvqTempFolder.h"

namespace ffotest {

// ffo_server.py with `count` instances on free loopback ports.
class StandIn {
 public:
  explicit StandIn(int count);
  ~StandIn();
  bool started() const { return !ports_.empty(); }
  const std::vector<uint16_t>& ports() const { return ports_; }
  // The control file's JSON text, whole.
  void control(const std::string& json);

 private:
  tvqtest::TempFolder folder_;
  int32_t pid_ = -1;
  std::vector<uint16_t> ports_;
};

// While it lives, fast failover's providers for the given IP texts connect plainly to
// 127.0.0.1 on the mapped port; other texts get no provider.
class LoopbackRoutes {
 public:
  explicit LoopbackRoutes(std::map<std::u16string, uint16_t> routes);
  ~LoopbackRoutes();

 private:
  comm::dodiv::JSpecProviderBroker broker_;
  comm::dodiv::JFfoSocketProviderCreator creator_;
};

// Two connected ends: `near` is the group's probe socket, `far` plays the server.
struct SocketPair {
  SocketPair();
  std::shared_ptr<comm::dodiv::JSocket> near;
  std::shared_ptr<comm::dodiv::JSocket> far;
  // What the far end has received so far (non-blocking).
  std::string received();
  void send(const std::string& bytes);
};

std::string probeRecord(uint16_t seq, const char* tag = "AB");

class RecordingMonitorSink : public comm::dodiv::IFFOMonitorSink {
 public:
  void notify(int32_t channel) override;
  void reportPerformance(int64_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { ++reports; }
  std::vector<int32_t> notified();

  std::atomic<int> reports{0};

 private:
  std::mutex mutex_;
  std::vector<int32_t> notified_;
};

class NullServerListener : public comm::dodiv::IFFOServerListener {
 public:
  void onRevoked(int32_t reason) override { revoked.push_back(reason); }
  void onActiveChanged(bool active) override { changes.push_back(active); }
  std::vector<int32_t> revoked;
  std::vector<bool> changes;
};

inline std::vector<ZTString> names(std::initializer_list<const char16_t*> texts) {
  return std::vector<ZTString>(texts.begin(), texts.end());
}

}  // namespace ffotest
