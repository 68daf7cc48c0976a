// Helpers shared by the thread, task and pool tests: bounded waiting for a condition, a gate that
// holds tasks until a test opens it, and a clock a test moves by hand while threads read it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "pal/clock/PalClock.h"
#include "runtime/sync/ZTEvent.h"
#include "runtime/core/ZTLog.h"
#include "runtime/threads/ZTTask.h"
#include "runtime/threads/ZTThread.h"

namespace zttest {

// For anything that should happen "soon": generous for sanitizer builds, finite so a broken
// build fails instead of hanging.
inline constexpr int32_t kSoonMs = 20000;

// Polls `done` until it holds or kSoonMs passed. For sequencing, never for timing.
inline bool eventually(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSoonMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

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
