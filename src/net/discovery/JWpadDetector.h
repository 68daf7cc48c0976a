// Finding the proxy script address on the local network: one detector per configuration runs at
// most one detection at a time on its own worker, answers the requests that wait for it on each
// requester's scheduler thread, and keeps a found address for six hours. The WPAD script sniffer
// asks it for the address and hands it to the engine's script sink.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "net/discovery/JSniffer.h"
#include "net/sched/JTimerTask.h"
#include "runtime/core/ZTResult.h"

class ZTDynamicThreadPool;

namespace comm::dodiv {

struct JWpadOutcome {
  enum Kind { eSuccess, eFailure, eTimeout };
  Kind kind = eFailure;
  ZTString address;  // eSuccess
  ZTResult result;   // eFailure
};

using JWpadCallback = std::function<void(const JWpadOutcome&)>;
// Blocking, on the detector's worker: 2000 with the script address, or an error.
using JWpadLookup = std::function<ZTResult(ZTString& url)>;

struct JWpadState;

// One waiting request: its completion and time limit run on the requester's scheduler thread.
class JWpadRequest : public JEventTask, private JTimerTask, public std::enable_shared_from_this<JWpadRequest> {
 public:
  JWpadRequest(std::shared_ptr<JWpadState> state, JWpadCallback callback);
  ~JWpadRequest() override;

  // Withdraws this request only; its callback is not called. On the requester's scheduler thread.
  void cancel();
  bool finished() const;

 private:
  friend class JWpadDetector;
  friend struct JWpadState;
  void start(JScheduler& scheduler, int32_t limitMs);
  void finishNow(const JWpadOutcome& outcome);
  // Under the state's lock, from the worker.
  void deliver(const ZTResult& result, const ZTString& address);
  void run(JScheduler& scheduler) override;
  void onTimeout() override;
  // True when this call finished the request (under the state's lock).
  bool claim();

  std::shared_ptr<JWpadState> state_;
  JWpadCallback callback_;
  JSchedulerRef home_;
  bool delivered_ = false;
  bool done_ = false;
  ZTResult result_;
  ZTString address_;
};

class JWpadDetector {
 public:
  static constexpr uint64_t kCacheSeconds = 21600;

  // An empty lookup resolves the host "wpad".
  explicit JWpadDetector(JWpadLookup lookup = JWpadLookup());
  ~JWpadDetector();
  JWpadDetector(const JWpadDetector&) = delete;
  JWpadDetector& operator=(const JWpadDetector&) = delete;

  // On the scheduler's thread. A fresh kept address answers at once, before the call returns.
  std::shared_ptr<JWpadRequest> request(JScheduler& scheduler, int32_t limitMs, JWpadCallback callback);

  // Whether a detection was ever started; the second value is always 0.
  std::pair<bool, uint32_t> state() const;

  static ZTResult defaultLookup(ZTString& url);

 private:
  std::shared_ptr<JWpadState> state_;
  std::unique_ptr<ZTDynamicThreadPool> pool_;
};

class JScriptSnifferWpad : public JProxySniffer {
 public:
  static constexpr int32_t kLimitMs = 30000;

  JScriptSnifferWpad(std::shared_ptr<JWpadDetector> detector, const JSniffTargets& targets)
      : detector_(std::move(detector)), targets_(targets) {}
  ~JScriptSnifferWpad() override;
  void handleSniff() override;
  // Withdraws a pending request and ends the sniffer's work.
  void stop();

 private:
  void onOutcome(const JWpadOutcome& outcome);
  void endWork();

  std::shared_ptr<JWpadDetector> detector_;
  JSniffTargets targets_;
  std::shared_ptr<JWpadRequest> request_;
  bool working_ = false;
};

class JWpadSnifferFactory : public JProxySnifferFactory {
 public:
  explicit JWpadSnifferFactory(std::shared_ptr<JWpadDetector> detector) : detector_(std::move(detector)) {}
  ZTString name() const override { return u"WPAD script"; }
  std::shared_ptr<JProxySniffer> make(const JSniffTargets& targets) override {
    return std::make_shared<JScriptSnifferWpad>(detector_, targets);
  }

 private:
  std::shared_ptr<JWpadDetector> detector_;
};

}  // namespace comm::dodiv
