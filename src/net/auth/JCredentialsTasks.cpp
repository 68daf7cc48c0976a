#include "net/auth/JCredentialsTasks.h"

#include "runtime/core/ZTLog.h"

namespace comm::dodiv {

// ---- a waiting request ----

JAcquisitionReportTaskTrigger::JAcquisitionReportTaskTrigger(const JCredentialsKey& key,
                                                             const JCredentialsKey& alternative,
                                                             JCredentialsCallback* callback,
                                                             std::weak_ptr<JCredentialsRequestSink> store)
    : JEventTask(u"JAcquisitionReportTaskTrigger", true),
      key_(key),
      alternative_(alternative),
      store_(std::move(store)),
      callback_(callback) {}

void JAcquisitionReportTaskTrigger::start(JScheduler& scheduler, int32_t timeLimitMs) {
  scheduler_.bind(scheduler);
  scheduler.addEventTask(shared_from_this(), event());
  // A negative limit is none: the request waits for its answer.
  if (timeLimitMs >= 0) limit_.startTimer(scheduler, timeLimitMs);
}

void JAcquisitionReportTaskTrigger::takeOff() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    callback_ = nullptr;
  }
  limit_.cancelTimer();
  if (JScheduler* scheduler = scheduler_.get()) scheduler->removeTask(this);
}

void JAcquisitionReportTaskTrigger::answer(const ZTResult& result, const JCredentials* credentials) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    result_ = result;
    if (credentials) credentials_ = *credentials;
  }
  event()->set();
}

bool JAcquisitionReportTaskTrigger::waitsFor(const JCredentialsKey& key) const {
  return key_ == key || (!alternative_.empty() && alternative_ == key);
}

void JAcquisitionReportTaskTrigger::run(JScheduler&) {
  // The store may let go of this request below.
  const std::shared_ptr<JAcquisitionReportTaskTrigger> self = shared_from_this();
  limit_.cancelTimer();
  if (const auto store = store_.lock()) store->requestReported(*this);
  JCredentialsCallback* callback = nullptr;
  ZTResult result;
  JCredentials credentials;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    callback = callback_;
    callback_ = nullptr;
    result = result_;
    credentials = credentials_;
  }
  if (!callback) return;
  switch (result.getCode()) {
    case ZTError::eNoError: callback->onCredentialsAvailable(credentials); break;
    case ZTError::eTimeout: callback->onCredentialsTimeout(); break;
    case ZTError::eUserCanceled: callback->onCredentialsCancelled(); break;
    default: callback->onCredentialsFailed(result); break;
  }
}

void JAcquisitionReportTaskTrigger::timedOut() {
  const std::shared_ptr<JAcquisitionReportTaskTrigger> self = shared_from_this();
  const auto store = store_.lock();
  // An answer that came meanwhile is reported by run instead.
  if (store && !store->withdrawRequest(*this)) return;
  JCredentialsCallback* callback = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    callback = callback_;
  }
  takeOff();
  if (callback) callback->onCredentialsTimeout();
}

// ---- the dialog ----

ZTResult JAcquireCredentialsTask::run(ZTThread*) {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Displaying proxy credentials dialog");
  const bool showAlternative = key_.qualifier.empty() && key_.scheme == alternative_.scheme;
  const JCredentialsKey& shown = showAlternative ? alternative_ : key_;
  bool persist = false;
  const ZTResult result = dialog_ ? dialog_->show(shown, stored_.credentials, persist)
                                  : ZTResult(ZTError::eNotInitialized, u"User credentials UI not installed");
  stored_.persist = persist;
  // Whatever the dialog assigned, the entered texts are wiped when they go.
  stored_.credentials.domain.setSecure(true);
  stored_.credentials.userName.setSecure(true);
  stored_.credentials.password.setSecure(true);
  if (result.getCode() == ZTError::eNoError) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Proxy credentials acquired");
    if (store_) store_->storeCredentials(key_, alternative_, stored_);
  } else if (result.getCode() == ZTError::eUserCanceled) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Proxy credentials cancelled");
    if (store_) store_->cancelRequests(key_, alternative_);
  } else {
    result.logInfo(u"Proxy credentials failed");
    if (store_) store_->failRequests(key_, alternative_, result);
  }
  // Nothing of the entered secret outlives the task's run (secure strings are zeroed when cleared).
  stored_.credentials.domain.clear();
  stored_.credentials.userName.clear();
  stored_.credentials.password.clear();
  return result;
}

}  // namespace comm::dodiv
