// A process that ends through exit() with its exit code while the runtime is started (the main's
// clean-up never runs), as the comm process does when its initial plug-in dies: a global pool
// task and a thread of its own still lock mutexes then, and an object of its own, destroyed after
// every global of the runtime, logs. Its log goes to standard error, one line per record.
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "pal/process/PalProcess.h"
#include "runtime/core/ZTLog.h"
#include "runtime/startup/ZTRuntimeInit.h"
#include "runtime/sync/ZTMutex.h"
#include "runtime/sync/ZTSync.h"
#include "runtime/threads/ZTGlobalThreadPool.h"
#include "runtime/threads/ZTTask.h"
#include "runtime/threads/ZTThread.h"

namespace {

class StderrSink : public ZTLogLineSink {
 public:
  int32_t writeLine(const char16_t* line) override {
    std::string out;
    for (const char16_t* c = line; *c; ++c) out += *c < 0x80 ? static_cast<char>(*c) : '?';
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stderr);
    return 0;
  }
};

// Made before the runtime's globals (this unit is linked first), so destroyed after them.
struct LateLogger {
  ~LateLogger() { ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"late line"); }
} gLateLogger;

// Locks a mutex over and over until its worker is stopped, then says so.
class BusyTask : public ZTTask {
 public:
  explicit BusyTask(std::atomic<bool>& started) : ZTTask(u"BusyTask", 1), started_(started) {}
  ZTResult run(ZTThread* worker) override {
    started_.store(true);
    while (!worker->isStopping()) lockOnce(mutex_);
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"pool task saw the stop");
    return ZTError::eNoError;
  }
  static void lockOnce(ZTMutex& mutex) {
    ZTGuard<ZTMutex> g(&mutex);
    std::this_thread::yield();
  }

 private:
  std::atomic<bool>& started_;
  ZTMutex mutex_{u"BusyTask"};
};

}  // namespace

int main() {
  ZTRuntimeInit runtime;
  if (runtime.status().isError()) return 1;
  ztInstallLogLineSink(std::make_shared<StderrSink>(), 0);
  std::atomic<bool> started{false};
  const auto pool = ZTGlobalThreadPool::getInstance();
  if (!pool || pool->addTask(std::make_shared<BusyTask>(started)).isError()) return 2;
  // A thread nobody stops: it runs on through the exit handlers.
  std::thread([] {
    ZTMutex mutex(u"Loose");
    for (;;) BusyTask::lockOnce(mutex);
  }).detach();
  while (!started.load()) std::this_thread::yield();
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"exiting");
  pal::exitProcess(42);
}
