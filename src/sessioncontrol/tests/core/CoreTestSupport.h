// Core sessions on one in-process hub, with a recording listener and a clock the test drives.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "sessioncontrol/core/CCoreSession.h"
#include "sessioncontrol/tests/core/CoreHub.h"
#include "testsupport/TvqEventually.h"

namespace coretest {

// Keeps every event it is handed, in order.
class Recorder : public ICoreEventListener {
 public:
  ZTResult handleCoreEvent(const CCoreEvent& event) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
    return ZTError::eNoError;
  }
  std::vector<CCoreEvent> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<int32_t> kinds();
  size_t count();
  // Waits until `n` events have come (false after the long time-out).
  bool awaitCount(size_t n);

 private:
  std::mutex mutex_;
  std::vector<CCoreEvent> events_;
};

// Ticks advance by one millisecond per yield. The interrupt wait times out after a moment, or,
// when manual, only when stepped (the core thread then runs nothing else meanwhile).
class StepClock : public ICoreClock {
 public:
  uint64_t tickMs() override { return ticks_; }
  void yield() override {
    ++ticks_;
    ++yields;
  }
  ZTResult wait(ZTEvent& event, int32_t ms) override;
  // Lets one wait end as timed out.
  void step();
  // How many waits have begun.
  int32_t waitsBegun() { return waits_; }

  std::atomic<int32_t> yields{0};
  std::atomic<bool> manual{false};

 private:
  std::atomic<uint64_t> ticks_{0};
  std::atomic<int32_t> waits_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  int32_t steps_ = 0;
};

// One participant: its core session on the hub.
struct Participant {
  std::shared_ptr<CCoreSession> core;
  std::shared_ptr<corehub::FakeCoordinator> coordinator = std::make_shared<corehub::FakeCoordinator>();
  int32_t id = 0;
};

class CoreFixture {
 public:
  CoreFixture();
  ~CoreFixture();

  CoreEnvironment environment(const std::shared_ptr<corehub::FakeCoordinator>& coordinator);
  // A core session, initialised.
  Participant& add();
  // Joins the participant's core to the hub, then secures it with createKeys.
  ZTResult join(Participant& participant, bool secure = true);
  // Waits until the hub and the executor have passed on everything queued so far.
  void settle();

  std::shared_ptr<ZTDynamicThreadPool> pool = std::make_shared<ZTDynamicThreadPool>(u"CoreTest", 2, 8, 30);
  std::shared_ptr<StepClock> clock = std::make_shared<StepClock>();
  corehub::Hub hub;
  std::vector<std::unique_ptr<Participant>> participants;
};

ZTContainer joinParameters();
ZTContainer value(int32_t n);
int32_t valueOf(const ZTContainer& container);

}  // namespace coretest
