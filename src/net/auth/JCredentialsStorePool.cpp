/*
 * Serves credentials from a map and queues the requests it can't answer until a dialog, a load or
 * a withdrawal settles them. startNextDialog puts one task on a worker for the oldest request; its
 * outcome comes back through storeCredentials, cancelRequests or failRequests, which answer the
 * matching requests and start the next dialog. An answered request moves from pending_ to
 * reporting_ and stays there until it has reported or is cancelled. Both lists, the map and
 * dialogTask_ change only under lock_.
 */
#include "net/auth/JCredentialsStorePool.h"

#include <algorithm>

#include "runtime/threads/ZTDynamicThreadPool.h"

namespace comm::dodiv {

namespace {

// Two, because an open dialog blocks one worker and shutDown needs the other to run the cancel
// task.
constexpr uint32_t kMaxWorkers = 2;
constexpr int32_t kIdleSeconds = 30;

// Removes and returns the first match, or null without one. The pointer is copied before the
// erase, so the request outlives its list node.
template <class List, class Match>
typename List::value_type takeFirst(List& list, Match match) {
  const auto found = std::find_if(list.begin(), list.end(), match);
  if (found == list.end()) return nullptr;
  typename List::value_type taken = *found;
  list.erase(found);
  return taken;
}

}  // namespace

std::shared_ptr<JCredentialsStorePool> JCredentialsStorePool::make() { return std::make_shared<JCredentialsStorePool>(); }

JCredentialsStorePool::JCredentialsStorePool()
    : workers_(std::make_unique<ZTDynamicThreadPool>(u"JCredentialsStorePool", 0, kMaxWorkers, kIdleSeconds)) {}

JCredentialsStorePool::~JCredentialsStorePool() { shutDown(); }

// The result points into the map: use it only while the lock is held and before the entry is
// erased or replaced.
const JStoredCredentials* JCredentialsStorePool::lookUp(const JCredentialsKey& key,
                                                        const JCredentialsKey& alternative) const {
  auto found = credentials_.find(key);
  if (found == credentials_.end() && !alternative.empty()) found = credentials_.find(alternative);
  return found == credentials_.end() ? nullptr : &found->second;
}

bool JCredentialsStorePool::hasCredentials(const JCredentialsKey& key, const JCredentialsKey& alternative) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  return lookUp(key, alternative) != nullptr;
}

void JCredentialsStorePool::getCredentials(const JCredentialsKey& key, const JCredentialsKey& alternative,
                                           JCredentialsCallback* callback) {
  // Copied under the lock, so the callback gets stable data even if another thread removes the
  // entry meanwhile.
  JCredentials copy;
  bool found = false;
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    if (const JStoredCredentials* stored = lookUp(key, alternative)) {
      copy = stored->credentials;
      found = true;
    }
  }
  if (!callback) return;
  if (found) {
    callback->onCredentialsAvailable(copy);
  } else {
    callback->onCredentialsFailed(ZTResult(ZTError::eNotFound, u"No credentials"));
  }
}

void JCredentialsStorePool::acquireCredentials(const JCredentialsKey& key, const JCredentialsKey& alternative,
                                               JScheduler& scheduler, int32_t timeLimitMs,
                                               JCredentialsCallback* callback) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  if (const JStoredCredentials* stored = lookUp(key, alternative)) {
    const JCredentials copy = stored->credentials;
    guard.unlock();
    if (callback) callback->onCredentialsAvailable(copy);
    return;
  }
  if (!dialog_) {
    guard.unlock();
    if (callback) callback->onCredentialsFailed(ZTResult(ZTError::eNotInitialized, u"User credentials UI not installed"));
    return;
  }
  // The weak reference is usable only when a shared_ptr owns the store, hence make. The request
  // has to be in pending_ before startNextDialog, which takes its keys from the front of that
  // list; if a dialog is already open, the request just waits.
  auto request = std::make_shared<JAcquisitionReportTaskTrigger>(key, alternative, callback, weak_from_this());
  request->start(scheduler, timeLimitMs);
  pending_.push_back(request);
  startNextDialog();
}

// Matches the first key and the callback together, so others waiting for the same key keep their
// requests. reporting_ is searched too, since a request already answered may not have reported
// yet. One call withdraws at most one request, and an open dialog stays open.
void JCredentialsStorePool::cancelRequest(const JCredentialsKey& key, const JCredentialsKey&, JScheduler&,
                                          JCredentialsCallback* callback) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  const auto match = [&](const Request& r) { return r->key() == key && r->callback() == callback; };
  Request request = takeFirst(pending_, match);
  if (!request) request = takeFirst(reporting_, match);
  if (request) request->takeOff();
}

void JCredentialsStorePool::removeCredentials(const JCredentialsKey& key, const JCredentialsKey& alternative) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  credentials_.erase(key);
  if (!alternative.empty()) credentials_.erase(alternative);
}

void JCredentialsStorePool::setDialogProvider(std::shared_ptr<JCredentialsDialogProvider> dialog) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  dialog_ = std::move(dialog);
  // Requests may still be waiting from an earlier provider that was taken away. A dialog already
  // running keeps the provider it was started with.
  startNextDialog();
}

void JCredentialsStorePool::setRegistry(std::shared_ptr<DOdivConfig> config) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  config_ = std::move(config);
}

void JCredentialsStorePool::loadAndAnswer() {
  // load takes the same lock again, so this relies on lock_ being reentrant.
  ZTGuard<ZTCriticalSection> guard(&lock_);
  load();
  for (auto it = pending_.begin(); it != pending_.end();) {
    const Request& request = *it;
    if (const JStoredCredentials* stored = lookUp(request->key(), request->alternative())) {
      request->answer(ZTError::eNoError, &stored->credentials);
      // Pushed before the erase, because `request` refers to the node being erased.
      reporting_.push_back(request);
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
}

// stopping_ is set first, so an outcome arriving during shutdown can't open another dialog. The
// lock is released before the waits because the dialog's outcome methods need it; holding it here
// would deadlock. Requests still pending are not answered. A call after a finished shutdown, such
// as the destructor's, returns at once.
void JCredentialsStorePool::shutDown() {
  std::shared_ptr<JAcquireCredentialsTask> running;
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    if (stopping_ && !workers_) return;
    stopping_ = true;
    running = dialogTask_;
  }
  if (!workers_) return;
  if (running) {
    auto cancel = std::make_shared<JCancelAcquisitionTask>(running->dialog());
    if (!workers_->addTask(cancel).isError()) cancel->wait(kZTInfinite);
  }
  workers_->stop();
  ZTGuard<ZTCriticalSection> guard(&lock_);
  workers_.reset();
}

// ---- the dialog's outcomes ----

void JCredentialsStorePool::answerRequests(const JCredentialsKey& key, const JCredentialsKey& alternative,
                                           const ZTResult& result, const JCredentials* credentials) {
  // The caller holds the lock. One answer serves every request for either key, so three requests
  // for one realm cost the user a single prompt. `credentials` is null for a failure.
  for (auto it = pending_.begin(); it != pending_.end();) {
    const Request& request = *it;
    if (request->waitsFor(key) || (!alternative.empty() && request->waitsFor(alternative))) {
      request->answer(result, credentials);
      reporting_.push_back(request);
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
}

void JCredentialsStorePool::storeCredentials(const JCredentialsKey& key, const JCredentialsKey& alternative,
                                             const JStoredCredentials& stored) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  // Kept under both keys, so a later lookup by realm or by proxy address finds the same entry. The
  // requests are answered whether or not the save succeeds.
  credentials_[key] = stored;
  if (!alternative.empty()) credentials_[alternative] = stored;
  save();
  answerRequests(key, alternative, ZTError::eNoError, &stored.credentials);
  // Cleared before startNextDialog, which does nothing while a dialog task is set.
  dialogTask_.reset();
  startNextDialog();
}

// Nothing is stored, so a later acquisition for these keys prompts again.
void JCredentialsStorePool::cancelRequests(const JCredentialsKey& key, const JCredentialsKey& alternative) {
  failRequests(key, alternative, ZTResult(ZTError::eUserCanceled, u"Proxy credentials cancelled"));
}

void JCredentialsStorePool::failRequests(const JCredentialsKey& key, const JCredentialsKey& alternative,
                                         const ZTResult& result) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  dialogTask_.reset();
  answerRequests(key, alternative, result, nullptr);
  startNextDialog();
}

void JCredentialsStorePool::startNextDialog() {
  if (stopping_ || dialogTask_ || pending_.empty() || !dialog_ || !workers_) return;
  const Request& first = pending_.front();
  // The task gets a plain pointer to the store, so the workers must be stopped before the store is
  // destroyed; shutDown sees to that.
  dialogTask_ = std::make_shared<JAcquireCredentialsTask>(first->key(), first->alternative(), dialog_, this);
  // If the task can't be queued, the slot is freed and the request stays pending, so the next call
  // can try again.
  if (workers_->addTask(dialogTask_).isError()) dialogTask_.reset();
}

// ---- the requests ----

bool JCredentialsStorePool::withdrawRequest(const JAcquisitionReportTaskTrigger& request) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  // Compared by address, as several requests may share a key. False means the request had already
  // left pending_, through an answer or a cancel.
  return takeFirst(pending_, [&](const Request& r) { return r.get() == &request; }) != nullptr;
}

void JCredentialsStorePool::requestReported(const JAcquisitionReportTaskTrigger& request) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  // Drops the store's reference; finding nothing is fine, since cancelRequest may have taken the
  // request out first.
  takeFirst(reporting_, [&](const Request& r) { return r.get() == &request; });
}

}  // namespace comm::dodiv
