#include "net/discovery/JWpadDetector.h"

#include <algorithm>
#include <vector>

#include "net/discovery/JSniffWork.h"
#include "net/dns/JDnsUtil.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"
#include "runtime/sync/ZTCriticalSection.h"
#include "runtime/threads/ZTDynamicThreadPool.h"

namespace comm::dodiv {

namespace {
// Where the detection looks: the name lookup (no DHCP query exists here).
constexpr int32_t kWpadSourceDns = 3;
constexpr int32_t kWorkerIdleSeconds = 60;
}  // namespace

// Shared by the detector, its running detection and its requests, so that each outlives the others.
struct JWpadState {
  ZTCriticalSection lock;
  uint64_t lastSuccess = 0;  // seconds; 0 none
  ZTString address;
  std::vector<std::shared_ptr<JWpadRequest>> waiting;
  std::shared_ptr<ZTTask> running;
  bool started = false;
  JWpadLookup lookup;

  void succeeded(const ZTString& url) {
    ZTGuard<ZTCriticalSection> g(&lock);
    lastSuccess = ZTSystemTime::seconds();
    address = url;
    running.reset();
    deliverAll(ZTResult(ZTError::eNoError), url);
  }
  void failed(const ZTResult& result) {
    ZTGuard<ZTCriticalSection> g(&lock);
    running.reset();
    deliverAll(result, ZTString());
  }
  void withdraw(const JWpadRequest* request) {
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                 [request](const std::shared_ptr<JWpadRequest>& r) { return r.get() == request; }),
                  waiting.end());
  }

 private:
  void deliverAll(const ZTResult& result, const ZTString& url) {
    std::vector<std::shared_ptr<JWpadRequest>> requests;
    requests.swap(waiting);
    for (const auto& request : requests) request->deliver(result, url);
  }
};

namespace {

class JRunWpadTask : public ZTTask {
 public:
  explicit JRunWpadTask(std::shared_ptr<JWpadState> state) : ZTTask(u"JRunWpadTask", 0), state_(std::move(state)) {}

  ZTResult run(ZTThread*) override {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"JRunWpadTask: enter");
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"WPAD source %d", kWpadSourceDns);
    ZTString url;
    const ZTResult result = state_->lookup ? state_->lookup(url) : JWpadDetector::defaultLookup(url);
    if (!result.isError()) {
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"JRunWpadTask: url=%s", url.c_str());
      state_->succeeded(url);
    } else {
      const uint32_t code = static_cast<uint32_t>(result.getCode());
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"JRunWpadTask: failed, err=%u", code);
      state_->failed(ZTResult(ZTError::eSomeError, u"WPAD failed, err=%u", code));
    }
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"JRunWpadTask: exit");
    return ZTError::eNoError;
  }

 private:
  std::shared_ptr<JWpadState> state_;
};

}  // namespace

// ---- JWpadRequest

JWpadRequest::JWpadRequest(std::shared_ptr<JWpadState> state, JWpadCallback callback)
    : JEventTask(u"JWpadRequest", true), state_(std::move(state)), callback_(std::move(callback)) {}

JWpadRequest::~JWpadRequest() = default;

void JWpadRequest::start(JScheduler& scheduler, int32_t limitMs) {
  home_.bind(scheduler);
  scheduler.addEventTask(shared_from_this(), event());
  startTimer(scheduler, limitMs);
}

bool JWpadRequest::claim() {
  ZTGuard<ZTCriticalSection> g(&state_->lock);
  if (done_) return false;
  done_ = true;
  state_->withdraw(this);
  return true;
}

bool JWpadRequest::finished() const {
  ZTGuard<ZTCriticalSection> g(&state_->lock);
  return done_;
}

void JWpadRequest::cancel() {
  claim();
  cancelTimer();
  if (JScheduler* scheduler = home_.get()) scheduler->removeTask(this);
  callback_ = nullptr;
}

void JWpadRequest::deliver(const ZTResult& result, const ZTString& address) {
  if (done_) return;
  delivered_ = true;
  result_ = result;
  address_ = address;
  event()->set();
}

void JWpadRequest::finishNow(const JWpadOutcome& outcome) {
  // Moved out first: the callback may cancel or drop this request.
  JWpadCallback callback = std::move(callback_);
  callback_ = nullptr;
  if (callback) callback(outcome);
}

void JWpadRequest::run(JScheduler&) {
  const auto self = shared_from_this();
  JWpadOutcome outcome;
  {
    ZTGuard<ZTCriticalSection> g(&state_->lock);
    if (done_ || !delivered_) return;
    done_ = true;
    if (result_.getCode() != ZTError::eNoError) {
      outcome.result = result_;
    } else if (address_.empty()) {
      outcome.result = ZTResult(ZTError::eNotFound, u"WPAD execution reported success without valid URL");
    } else {
      outcome.kind = JWpadOutcome::eSuccess;
      outcome.address = address_;
    }
  }
  cancelTimer();
  finishNow(outcome);
}

void JWpadRequest::onTimeout() {
  const auto self = shared_from_this();
  if (!claim()) return;
  // The detection goes on for the other requests.
  if (JScheduler* scheduler = home_.get()) scheduler->removeTask(this);
  JWpadOutcome outcome;
  outcome.kind = JWpadOutcome::eTimeout;
  finishNow(outcome);
}

// ---- JWpadDetector

JWpadDetector::JWpadDetector(JWpadLookup lookup)
    : state_(std::make_shared<JWpadState>()),
      pool_(std::make_unique<ZTDynamicThreadPool>(u"wpad", 0, 1, kWorkerIdleSeconds)) {
  state_->lookup = std::move(lookup);
}

JWpadDetector::~JWpadDetector() {
  // Waits for a running lookup; waiting requests end by their own time limits.
  pool_.reset();
  ZTGuard<ZTCriticalSection> g(&state_->lock);
  state_->running.reset();
}

ZTResult JWpadDetector::defaultLookup(ZTString& url) {
  uint32_t address = kNoIpAddress;
  const ZTResult result = JDnsUtil::firstIpFromString("wpad", address);
  if (result.isError()) return result;
  if (address == kNoIpAddress) return ZTError::eNotFound;
  url = u"http://wpad/wpad.dat";
  return ZTError::eNoError;
}

std::pair<bool, uint32_t> JWpadDetector::state() const {
  ZTGuard<ZTCriticalSection> g(&state_->lock);
  return {state_->started, 0};
}

std::shared_ptr<JWpadRequest> JWpadDetector::request(JScheduler& scheduler, int32_t limitMs,
                                                     JWpadCallback callback) {
  auto request = std::make_shared<JWpadRequest>(state_, std::move(callback));
  JWpadOutcome fresh;
  std::shared_ptr<ZTTask> detection;
  {
    ZTGuard<ZTCriticalSection> g(&state_->lock);
    const uint64_t now = ZTSystemTime::seconds();
    const uint64_t last = state_->lastSuccess;
    if (!state_->address.empty() && last != 0 && now >= last && now - last <= kCacheSeconds) {
      fresh.kind = JWpadOutcome::eSuccess;
      fresh.address = state_->address;
      request->done_ = true;
    } else {
      state_->waiting.push_back(request);
      if (state_->running) {
        ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"WPAD already running");
      } else {
        detection = std::make_shared<JRunWpadTask>(state_);
        state_->running = detection;
        state_->started = true;
      }
    }
  }
  // Called outside the lock so that the callback may ask again or cancel.
  if (fresh.kind == JWpadOutcome::eSuccess) {
    request->finishNow(fresh);
    return request;
  }
  request->start(scheduler, limitMs);
  if (detection) {
    const ZTResult added = pool_->addTask(detection);
    if (added.isError())
      state_->failed(
          ZTResult(ZTError::eSomeError, u"WPAD failed, err=%u", static_cast<uint32_t>(added.getCode())));
  }
  return request;
}

// ---- JScriptSnifferWpad

JScriptSnifferWpad::~JScriptSnifferWpad() {
  // No work count here: the engine drops its count before it drops its sniffers.
  if (request_) request_->cancel();
}

void JScriptSnifferWpad::handleSniff() {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"JScriptSnifferWpad: enter");
  if (!detector_ || !targets_.scheduler) return;
  int32_t limit = kLimitMs;
  if (targets_.remainingMs) limit = std::max(0, std::min(limit, targets_.remainingMs()));
  working_ = true;
  if (targets_.work) targets_.work->begin();
  auto request = detector_->request(*targets_.scheduler, limit, [this](const JWpadOutcome& o) { onOutcome(o); });
  // An answer from the kept address came before request returned; nothing to hold then.
  if (working_) request_ = std::move(request);
}

void JScriptSnifferWpad::stop() {
  if (request_) request_->cancel();
  request_.reset();
  endWork();
}

void JScriptSnifferWpad::onOutcome(const JWpadOutcome& outcome) {
  request_.reset();
  switch (outcome.kind) {
    case JWpadOutcome::eSuccess:
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"JScriptSnifferWpad: url=%s", outcome.address.c_str());
      if (targets_.scripts) targets_.scripts->processScript(outcome.address, ProxySource::eWpadScript);
      break;
    case JWpadOutcome::eFailure:
      ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"JScriptSnifferWpad: failed (%d) %s", outcome.result.getCode(),
            outcome.result.getMessage());
      break;
    default:
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"JScriptSnifferWpad: timeout");
      break;
  }
  // Last: ending the work may end the run, and the engine then drops this sniffer.
  endWork();
}

void JScriptSnifferWpad::endWork() {
  if (!working_) return;
  working_ = false;
  if (targets_.work) targets_.work->end();
}

}  // namespace comm::dodiv
