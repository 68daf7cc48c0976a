/*
 * Moves log lines from the threads that log them to one forwarding thread. log filters a line on
 * the caller's thread and queues it as a task; the task calls the record overload of forward,
 * which passes it to the service. The filter flags are atomics, so setFilter can change them while
 * other threads log.
 */
#include "processes/logging/CLogForwarder.h"

#include "pal/wait/PalWait.h"
#include "processes/plugins/ProcessCommandLine.h"
#include "runtime/threads/ZTTask.h"

namespace {

constexpr int32_t kDrainMs = 15000;
constexpr int32_t kJoinMs = 5000;

// One line on its way to the service.
class CForwardTask : public ZTTask {
 public:
  CForwardTask(CLogForwarder& forwarder, ZTLogRecord record)
      : ZTTask(record.context.c_str(), 0), forwarder_(forwarder), record_(std::move(record)) {}
  ZTResult run(ZTThread*) override {
    forwarder_.forward(record_);
    return ZTError::eNoError;
  }

 private:
  // A plain reference: the forwarder has to outlive its queued tasks, which is why its destructor
  // drains and stops the thread first.
  CLogForwarder& forwarder_;
  const ZTLogRecord record_;
};

// "on" sets, "off" clears, anything else (or no key) keeps the flag.
void readSwitch(const char16_t* key, std::atomic<bool>& flag) {
  ZTString value = processParameter(key);
  value.toLower();
  if (value == u"on") flag = true;
  if (value == u"off") flag = false;
}

int32_t readProcessIndex() {
  int32_t index = 0;
  const ZTString text = processParameter(u"Index");
  // Returns a literal 0 on a failed parse, so the result does not depend on what toInt32 left in
  // index.
  if (text.empty() || text.toInt32(index).isError()) return 0;
  return index;
}

ZTString text(const ZTCompactString& s) { return ZTString(s.c_str()); }

}  // namespace

CLogForwarder::CLogForwarder(std::shared_ptr<ILoggingTarget> service)
    : service_(std::move(service)), thread_(kThreadName, ZTComMode::eMultiThreaded), processIndex_(readProcessIndex()) {
  readSwitch(u"Debug", debug_);
  readSwitch(u"Stat", statistics_);
  readSwitch(u"StatDb", statisticsDb_);
  // Started last, after the switches are read.
  thread_.start();
}

CLogForwarder::~CLogForwarder() {
  CFunctionTrace trace(u"CLogForwarder::~CLogForwarder()");
  thread_.waitForQueuedTasks(kDrainMs, true);
  thread_.stop();
  thread_.joinElseTerminate(kJoinMs, false, kZTThreadExitJoinTimedOut);
}

int32_t CLogForwarder::forward(int32_t level, const char16_t* time, const char16_t* executable, const char16_t* context,
                               const char16_t* tag, const char16_t* category, const char16_t* text) {
  log(level, time, executable, context, tag, category, text);
  return 0;
}

void CLogForwarder::log(int32_t level, const char16_t* time, const char16_t* executable, const char16_t* context,
                        const char16_t* tag, const char16_t* category, const char16_t* text) {
  if (level == ZTLogLevel::eDebug && !debug_) return;
  if (level == ZTLogLevel::eStatistics && !statistics_) return;
  if (pal::currentThreadId() == thread_.threadId()) return;
  // Counting and adding are separate steps, so threads that both see 199 can both queue and pass
  // the limit slightly.
  if (thread_.getTaskCount() >= kQueueLimit && level != ZTLogLevel::eCritical) return;
  auto task = std::make_shared<CForwardTask>(*this, ZTLogRecord(level, time, executable, context, tag, category, text));
  // A refused task never runs, so waiting for it below would only use up the timeout.
  if (thread_.addTask(task).isError()) return;
  // The result is ignored: after a timeout the line stays queued and the caller goes on.
  if (level == ZTLogLevel::eCritical) task->wait(kCriticalWaitMs);
}

void CLogForwarder::signalReleased() { released_.set(); }

bool CLogForwarder::waitForReleased(int32_t ms) { return released_.wait(ms).getCode() == ZTError::eNoError; }

int32_t CLogForwarder::forward(const ZTLogRecord& record) {
  service_->log(record.level, text(record.time), text(record.executable), text(record.context), text(record.text),
                processIndex_);
  return 0;
}

void CLogForwarder::setFilter(bool debug, bool statistics, bool statisticsDb) {
  debug_ = debug;
  statistics_ = statistics;
  statisticsDb_ = statisticsDb;
}
