/*
 * Walks a schedule of server lists, one slot per period, and probes the chosen servers in
 * parallel. ProbeManager holds one ProbeThread and replaces it when a new schedule comes; that
 * thread sleeps until each slot, picks an entry by salt and starts a Probe thread per server. A
 * probe marks its own end by calling stop(), which is how a later slot finds and joins it. Threads
 * are moved out of shared fields under a mutex and destroyed after it is released, because their
 * destructors join.
 */
#include "launcher/presence/ProbeManager.h"

#include <atomic>

#include "crypto/primitives/ZTRng.h"
#include "ipc/core/INetIpc.h"
#include "processes/plugins/PluginProvider.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"

namespace {

constexpr int32_t kJoinMs = 22000;
std::atomic<int32_t> gThreadCounter{0};
std::atomic<int32_t> gProbeCounter{0};

// The atomic counter is raised before use, so names start at 1 and differ between threads:
// Probe_1, Probe_2.
ZTString numbered(const char16_t* prefix, std::atomic<int32_t>& counter) {
  ZTString name(prefix);
  name.append(ZTString(static_cast<int64_t>(++counter), 10));
  return name;
}

}  // namespace

ProbeServices ProbeServices::defaults() {
  ProbeServices s;
  s.probe = [](const ZTString& host, const ZTString& port) -> ZTResult {
    std::shared_ptr<IINet> inet;
    const ZTResult r = ServicesManagerProvider::getService(INetIpc::kInterfaceId, inet);
    // A missing network service comes back as an error, which a Probe counts as a failed try like
    // any other.
    if (r.isError() || !inet) return ZTResult(ZTError::eNotFound);
    return inet->probe(host, port);
  };
  s.random = [](uint32_t& value) {
    std::shared_ptr<ZTRng> rng;
    ZTResult r = ZTRng::create(rng);
    if (!r.isError()) r = rng->getUInt32(value);
    return r;
  };
  s.nowMs = [] { return static_cast<int64_t>(ZTClock::microseconds() / 1000); };
  return s;
}

// One server's probes for up to two periods.
class Probe final : public ZTThread {
 public:
  Probe(ZTString host, ZTString port, int32_t repeat, const ProbeServices& services)
      : ZTThread(numbered(u"Probe_", gProbeCounter).c_str(), ZTComMode::eMultiThreaded),
        host_(std::move(host)),
        port_(std::move(port)),
        repeat_(repeat),
        services_(services) {}
  ~Probe() override {
    stop();
    join(kJoinMs, false, false);
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - %s deleted.", u"Probe::~Probe()", threadName().c_str());
  }
  // Counts the startProbesForPeriod_ calls since this probe was started; slots without servers do
  // not add to it. run() reads it to choose its last log line.
  int32_t age = 0;

  ZTResult run() override {
    static const char16_t kOp[] = u"Probe::run()";
    ZTResult result(ZTError::eNoError);
    int32_t failures = 0;
    // Two failures in a row end the probe, and a success between them resets the count. With
    // repeat_ at 5, the run fail, ok, fail, fail stops after the fourth try, while fail, ok, fail,
    // ok goes on to the fifth.
    for (int32_t i = 0; i < repeat_ && !isStopping(); ++i) {
      const ZTResult r = services_.probe ? services_.probe(host_, port_) : ZTResult(ZTError::eNotFound);
      if (!r.isError()) {
        failures = 0;
      } else if (++failures == 1) {
        result.appendMessage(u"%s - probe returned error (%s:%s).", kOp, host_.c_str(), port_.c_str());
      } else {
        stop();
        break;
      }
      // There is no pause after the last try. A stop request cuts the pause short, and the loop
      // condition then ends the run.
      if (i + 1 < repeat_) waitForStop(2000);
    }
    // The order of the cases matters: an abort after two failures has also called stop(), so
    // failures is looked at before age, which only tells apart the stops that came from outside.
    if (!isStopping()) {
      ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - probe ended normally (%s:%s).", kOp, host_.c_str(), port_.c_str());
      // A normal end calls stop() too, because reap_ takes isStopping() as the sign that a probe
      // can be joined and dropped.
      stop();
    } else if (failures >= 2) {
      result.appendMessage(u"%s - probe returned error on retry (%s:%s). Aborting.", kOp, host_.c_str(), port_.c_str());
    } else if (age < 2) {
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - active probe was aborted due to exit (%s:%s).", kOp,
            host_.c_str(), port_.c_str());
    } else {
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - probe lived longer than %d periods (%s:%s).", kOp, 1,
            host_.c_str(), port_.c_str());
    }
    return ZTError::eNoError;
  }

 private:
  ZTString host_;
  ZTString port_;
  int32_t repeat_;
  ProbeServices services_;
};

ProbeThread::ProbeThread(const ZTContainer& schedule, uint32_t salt, ProbeServices services)
    : ZTThread(numbered(u"ProbeThread_", gThreadCounter).c_str(), ZTComMode::eMultiThreaded),
      schedule_(schedule),
      salt_(salt),
      services_(std::move(services)) {}

// run() works on the members until it returns, so the thread is stopped and joined before they go.
ProbeThread::~ProbeThread() {
  stop();
  join(-1, false, false);
  std::lock_guard<std::mutex> lock(listMutex_);
  probes_.clear();
}

// The 64-bit sum keeps a salt near the 32-bit limit from wrapping. With salt 7 and count 5, slots
// 0 to 4 give entries 3, 4, 0, 1, 2, so one round uses each entry once. count must not be 0, which
// run() rules out beforehand.
int32_t ProbeThread::entryIndex(uint32_t salt, int32_t i, int32_t count) {
  return static_cast<int32_t>((static_cast<uint64_t>(salt) + static_cast<uint64_t>(i) + 1) % static_cast<uint64_t>(count));
}

// 15 gives 15000, while 14, 0 or a negative number gives 150000. run() divides by the result, so
// it must stay above 0.
int64_t ProbeThread::periodMs(int32_t seconds) {
  const int64_t ms = static_cast<int64_t>(seconds) * 1000;
  if (ms < 15000) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s - Probe period too short %lld", u"ProbeManager::ProbeThread::run()",
          static_cast<long long>(ms));
    return 150000;
  }
  return ms;
}

// Reads indexes separated by commas. With three servers, "0,2" gives the first and the third;
// "0,7,1" gives only the first, because 7 ends the parsing, and still counts as success since
// something was found.
ZTResult ProbeThread::getServersThisPeriod(const ZTString& entry, const std::vector<ZTString>& servers,
                                           std::vector<ZTString>& out) {
  static const char16_t kOp[] = u"ProbeManager::ProbeThread::getServersThisPeriod()";
  out.clear();
  // run() passes over eNotFound in silence, so an entry without servers is an ordinary idle slot,
  // unlike one whose indexes are unusable.
  if (entry.empty() || entry.compare(u"nil").getCode() == ZTStatus::eEqualTo) return ZTResult(ZTError::eNotFound);
  const std::u16string text(entry.c_str(), static_cast<size_t>(entry.length()));
  size_t begin = 0;
  for (;;) {
    const size_t comma = text.find(u',', begin);
    const std::u16string piece = text.substr(begin, comma == std::u16string::npos ? std::u16string::npos : comma - begin);
    if (piece.empty()) {
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - no indexes in string", kOp);
      break;
    }
    ZTString pieceText(piece.c_str());
    int32_t index = 0;
    bool digits = true;
    for (char16_t c : piece) digits = digits && c >= u'0' && c <= u'9';
    if (!digits || pieceText.toInt32(index).isError()) {
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - could not convert index string to value %s", kOp, pieceText.c_str());
      break;
    }
    if (index < 0 || static_cast<size_t>(index) >= servers.size()) {
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - index is greater than number of servers (%d>=%u)", kOp, index,
            static_cast<uint32_t>(servers.size()));
      break;
    }
    out.push_back(servers[static_cast<size_t>(index)]);
    if (comma == std::u16string::npos) break;
    // After a trailing comma begin equals the text's length; substr then gives an empty piece and
    // the loop ends with what was collected.
    begin = comma + 1;
  }
  return out.empty() ? ZTResult(ZTError::eUnexpected) : ZTResult(ZTError::eNoError);
}

// Ends without probing when Period, Servers or Schedule is missing or no random number can be had.
// Otherwise it goes round the schedule until it is stopped.
ZTResult ProbeThread::run() {
  static const char16_t kOp[] = u"ProbeManager::ProbeThread::run()";
  int32_t period = 0;
  std::vector<ZTString> servers, schedule;
  ZTResult r = schedule_.getInt32(u"Period", period);
  if (!r.isError()) r = schedule_.getStringArray(u"Servers", servers);
  if (!r.isError()) r = schedule_.getStringArray(u"Schedule", schedule);
  if (r.isError()) return r;
  const int32_t count = static_cast<int32_t>(schedule.size());
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - New probe data received (salt=%u, period=%d seconds, count=%u)", kOp,
        salt_, period, static_cast<uint32_t>(count));
  const int64_t periodMsValue = periodMs(period);
  uint32_t random = 0;
  if (!services_.random) return ZTResult(ZTError::eNotFound);
  r = services_.random(random);
  if (r.isError()) return r;
  // One shift between 0 and the period less 1 ms, drawn once, so that this thread's slots fall at
  // the same point of each period.
  const int64_t offset = static_cast<int64_t>(random % static_cast<uint64_t>(periodMsValue));
  ZTResult result(ZTError::eNoError);
  while (!isStopping()) {
    int64_t now = services_.nowMs ? services_.nowMs() : 0;
    // A schedule without slots would turn here without end: it only waits for its stop.
    if (count == 0) {
      waitForStop(-1);
      break;
    }
    for (int32_t i = 0; i < count && !isStopping(); ++i) {
      if (i > 0) now = services_.nowMs ? services_.nowMs() : 0;
      // Aims at the next period boundary of the tick count plus the offset. With a period of
      // 60000, an offset of 10000 and now at 125000, the wait is 60000 + 10000 - 5000 = 65000,
      // which ends at 190000, or 180000 + 10000. Working from the clock each time keeps late
      // wake-ups from adding up.
      const int64_t wait = periodMsValue + offset - (now % periodMsValue);
      // An error from the wait is the usual case: the time passed without a stop. Success means
      // that a stop was asked for.
      if (!waitForStop(static_cast<int32_t>(wait)).isError() || isStopping()) break;
      std::vector<ZTString> chosen;
      const ZTResult found = getServersThisPeriod(schedule[static_cast<size_t>(entryIndex(salt_, i, count))], servers, chosen);
      if (!found.isError()) startProbesForPeriod_(chosen);
      else if (found.getCode() != ZTError::eNotFound)
        result.appendMessage(u"%s", u"ProbeManager::ProbeThread::run() - could not determine servers for this period");
    }
  }
  stopAllProbes_();
  return ZTError::eNoError;
}

ZTResult ProbeThread::startProbesForPeriod_(const std::vector<ZTString>& servers) {
  int32_t repeat = 0;
  const ZTResult r = schedule_.getInt32(u"Repeat", repeat);
  if (r.isError()) return r;
  {
    std::lock_guard<std::mutex> lock(listMutex_);
    // A probe outlasts the next call at age 1 and is stopped by the one after it at age 2; reap_
    // then joins it together with those that ended by themselves.
    for (auto& probe : probes_)
      if (++probe->age > 1) probe->stop();
  }
  reap_();
  for (const ZTString& server : servers) {
    if (isStopping()) break;
    const std::u16string text(server.c_str(), static_cast<size_t>(server.length()));
    // "host:443" becomes host and 443, split at the first colon. An entry without a colon is
    // passed over and the others still run.
    const size_t colon = text.find(u':');
    if (colon == std::u16string::npos) continue;
    auto probe = std::make_unique<Probe>(ZTString(text.substr(0, colon).c_str()), ZTString(text.substr(colon + 1).c_str()),
                                         repeat, services_);
    probe->start();
    std::lock_guard<std::mutex> lock(listMutex_);
    probes_.push_back(std::move(probe));
  }
  return ZTError::eNoError;
}

void ProbeThread::reap_() {
  std::list<std::unique_ptr<Probe>> done;
  {
    std::lock_guard<std::mutex> lock(listMutex_);
    for (auto it = probes_.begin(); it != probes_.end();) {
      if ((*it)->isStopping()) {
        done.push_back(std::move(*it));
        it = probes_.erase(it);
      } else {
        ++it;
      }
    }
  }
  done.clear();  // each joins in its destructor
}

// All are told to stop before the first is joined, so they wind down at the same time and not one
// after the other.
void ProbeThread::stopAllProbes_() {
  std::list<std::unique_ptr<Probe>> all;
  {
    std::lock_guard<std::mutex> lock(listMutex_);
    for (auto& probe : probes_) probe->stop();
    all.swap(probes_);
  }
  all.clear();
}

ProbeManager::ProbeManager(ProbeServices services) : services_(std::move(services)) {}
ProbeManager::~ProbeManager() { stop(); }

// The new thread starts only after old.reset(), which stops and joins the former one if this was
// its last owner, so that two schedules are not walked at once.
ZTResult ProbeManager::start(const ZTContainer& schedule, uint32_t salt) {
  auto thread = std::make_shared<ProbeThread>(schedule, salt, services_);
  std::shared_ptr<ProbeThread> old;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    old = thread_;
    thread_ = thread;
  }
  old.reset();
  return thread->start();
}

// Does nothing without a current thread. old is declared outside the block so that the join in the
// thread's destructor runs with mutex_ released.
void ProbeManager::stop() {
  std::shared_ptr<ProbeThread> old;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    old.swap(thread_);
  }
}
