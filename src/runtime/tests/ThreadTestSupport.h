// Helpers shared by the thread, task and pool tests: a gate that holds tasks until a test opens it,
// and a clock a test moves by hand while threads read it (bounded waiting: testsupport/TvqEventually.h).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "pal/clock/PalClock.h"
#include "runtime/sync/ZTEvent.h"
#include "runtime/core/ZTLog.h"
#include "runtime/threads/ZTTask.h"
#include "runtime/threads/ZTThread.h"
#include "testsupport/TvqEventually.h"

namespace zttest {

// tvqtest::kLongMs as the runtime's waits take their time-outs.
inline constexpr int32_t kSoonMs = static_cast<int32_t>(tvqtest::kLongMs);

// The calling thread's log context.
inline std::u16string currentLogContext() {
  ZTString context;
  ztGetThreadLogContext(context);
  return context.c_str();
}

// A manual-reset event a test opens to let held work go on.
struct Gate {
  ZTEvent event{nullptr, 1};
  void open() { event.set(); }
  bool pass() { return event.wait(kSoonMs).getCode() == ZTError::eNoError; }
};

// A task that records that it started and then waits at a gate.
class GateTask : public ZTTask {
 public:
  GateTask(std::shared_ptr<Gate> gate, int32_t id = 0, const char16_t* name = u"GateTask")
      : ZTTask(name, id), gate_(std::move(gate)) {}
  ZTResult run(ZTThread*) override {
    started = true;
    return gate_->pass() ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eTimeout);
  }
  std::atomic<bool> started{false};

 private:
  std::shared_ptr<Gate> gate_;
};

// A clock that moves only when told; safe to read from any thread while a test moves it.
class SteppedClock : public pal::Clock {
 public:
  uint64_t monotonicMicros() override { return mono_.load(); }
  uint64_t systemFileTime() override { return pal::kFileTimeUnixEpoch + mono_.load() * 10; }
  void advanceMillis(uint64_t ms) { mono_ += ms * 1000; }

 private:
  std::atomic<uint64_t> mono_{1000000};
};

// Installs a SteppedClock for the scope; threads reading the clock must not outlive it.
struct SteppedClockScope {
  std::shared_ptr<SteppedClock> clock = std::make_shared<SteppedClock>();
  SteppedClockScope() { pal::setClock(clock); }
  ~SteppedClockScope() { pal::setClock(nullptr); }
};

}  // namespace zttest
