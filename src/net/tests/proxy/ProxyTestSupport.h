// Pieces of the proxy stages' tests: an attempt (TCP connect to a proxy on 127.0.0.1, then the
// stages after it, under one deadline), scripted proxies' request readers, a record of what the
// response observer heard, a heap watch, and real proxies (tinyproxy, dante's sockd, squid) run as
// an ordinary user with a configuration of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/proxy/JHttpProxyStage.h"
#include "net/sched/JScheduler.h"
#include "net/socket/JSocket.h"
#include "net/stage/JSocketStage.h"
#include "net/stage/JStageSequence.h"
#include "pal/tests/PalFakeSessions.h"
#include "testsupport/TvqTempFolder.h"

namespace proxytest {

// One connection attempt through a proxy on 127.0.0.1.
class ProxyAttempt : public comm::dodiv::JStageSequenceOwner {
 public:
  ~ProxyAttempt() override;
  // A TCP connect to the proxy's port, then `stages`, all on one new non-blocking socket, run to
  // their end: "ok", "failed <code> <message>", "timeout", or "hung" when nothing ended it.
  std::string run(uint16_t proxyPort, const std::vector<std::shared_ptr<comm::dodiv::JSocketStage>>& stages,
                  int32_t deadlineMs);
  const ZTResult& failure() const { return failure_; }
  const std::shared_ptr<comm::dodiv::JSocket>& socket() const { return socket_; }
  comm::dodiv::JScheduler& scheduler() { return scheduler_; }
  double seconds() const { return seconds_; }

  void onSequenceSucceeded() override { outcome_ = "ok"; }
  void onSequenceFailed(const ZTResult& result) override;
  void onSequenceTimedOut() override { outcome_ = "timeout"; }

 private:
  comm::dodiv::JScheduler scheduler_;
  comm::dodiv::JStageSequence sequence_{this};
  std::shared_ptr<comm::dodiv::JSocket> socket_;
  std::string outcome_;
  ZTResult failure_;
  double seconds_ = 0;
};

// A scripted proxy's side: the client's request head (to its empty line), or a SOCKS 4 request
// (to the zero byte after its user id); less when the client hung up first.
std::string receiveHttpRequest(int32_t fd);
std::string receiveSocksRequest(int32_t fd);
// Waits for the client to hang up, at most kLongMs.
void awaitHangUp(int32_t fd);
// The Proxy-Authorization value of a request head, "-" without one.
std::string authorizationOf(const std::string& request);

// Texts a scripted proxy's thread hands to the test, in their order.
class Captured {
 public:
  void add(std::string text);
  std::vector<std::string> all() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
};

// Sessions with nobody logged on, for the SOCKS stage's user name: a process running as root
// then gets its own name at once, where it would wait seconds for a console session.
class OwnUserName {
 public:
  OwnUserName() {
    scope_.sessions->console = 1;
    scope_.sessions->users[1] = std::nullopt;
  }

 private:
  pal::testing::FakeSessionsScope scope_;
};

// What the response observer heard: "<status>:<code>" per call, separated by blanks.
class ResponseLog : public comm::dodiv::JHttpProxyResponseObserver {
 public:
  void onProxyResponse(const comm::dodiv::JHttpResponse& response, const ZTResult& result) override;
  std::string text() const { return text_; }

 private:
  std::string text_;
};

// Samples the heap in use on a thread of its own, so that what is held only within one scheduler
// pass is seen too: the largest growth over the level at its start.
class HeapWatch {
 public:
  HeapWatch();
  ~HeapWatch();
  int64_t finish();
  int64_t growth() const;

 private:
  const uint64_t before_;
  std::atomic<bool> done_{false};
  std::atomic<int64_t> peak_{0};
  std::thread thread_;
};

enum class ProxyKind { eTinyproxy, eDante, eSquid };

// A real proxy on 127.0.0.1 and a free port, as nobody when the tests run as root, else as the
// tests' own user.
class ProxyProcess {
 public:
  ~ProxyProcess() { stop(); }
  // Empty when the proxy can be run here, else why not (for a skip).
  static std::string missing(ProxyKind kind);
  // tinyproxy allowing CONNECT to `connectPort` only.
  bool startTinyproxy(uint16_t connectPort);
  // dante's server for SOCKS to 127.0.0.1, refusing port `blockedPort` when not 0.
  bool startDante(uint16_t blockedPort);
  // squid with Basic authentication for realm `realm` (basic_ncsa_auth over `passwords`, lines
  // "user:hash" as htpasswd writes them); it lets only authenticated users through.
  bool startSquid(const std::string& passwords, const std::string& realm);
  uint16_t port() const { return port_; }
  // Its standard output and error.
  std::string log() const;
  void stop();

 private:
  // Starts it with the configuration made for a port; a port another program took in between is
  // given up for another. `option` is the allowed or the blocked port.
  bool start(ProxyKind kind, uint16_t option);
  bool startOnce(ProxyKind kind, uint16_t option);
  std::string configFor(ProxyKind kind, uint16_t option) const;
  bool exited();

  tvqtest::TempFolder folder_{"tvq-proxy"};
  int32_t pid_ = -1;
  uint16_t port_ = 0;
  std::string realm_;
};

}  // namespace proxytest
