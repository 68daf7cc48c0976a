/*
 * Binds the process to the broker's presence service, binds again on a name change, and passes
 * pushed requests on to listeners. bind first sets up a request service on the neighbour, then
 * queues a broker task and blocks until a broker callback sets an event; unbind_ runs the same
 * exchange and takes the service down. lock_ is held through those waits, so the broker callbacks
 * and the request path work without it. Pushed requests come in through the handler, are put into
 * a record and posted to the listeners, whose list has a mutex of its own.
 */
#include "launcher/presence/CPresenceManager.h"

#include "ipc/session/rpc/RpcManagerIpc.h"
#include "launcher/broker/BrokerInterface.h"
#include "launcher/broker/BrokerMethods.h"
#include "launcher/broker/CConnectionManager.h"
#include "pal/process/PalProcess.h"
#include "processes/plugins/CPluginApplication.h"
#include "runtime/core/ZTLog.h"

namespace {

bool presenceSame(const ZTString& a, const char16_t* b) { return a.compare(b).getCode() == ZTStatus::eEqualTo; }

// Runs a notification once on the executor.
class PresenceNotifyTask final : public ZTTask {
 public:
  explicit PresenceNotifyTask(std::function<void()> work) : ZTTask(u"Callback", 0), work_(std::move(work)) {}
  ZTResult run(ZTThread*) override {
    work_();
    return ZTError::eNoError;
  }

 private:
  std::function<void()> work_;
};

}  // namespace

// Holds the manager weakly: the manager owns this handler through handler_, so a shared pointer
// back would keep both alive. lock() also keeps the manager alive for the length of one request;
// once it is gone the call answers ePreconditionFailed.
class CPresenceManager::Handler final : public CRemotableObject<comm::rpcapi::IServiceHandler> {
 public:
  explicit Handler(std::weak_ptr<CPresenceManager> owner) : owner_(std::move(owner)) {}
  ZTResult handleRequest(const std::shared_ptr<comm::rpcapi::RpcRequest>& request,
                         std::shared_ptr<comm::rpcapi::RpcResponse>& response) override {
    const std::shared_ptr<CPresenceManager> owner = owner_.lock();
    return owner ? owner->handleRequest(request, response) : ZTResult(ZTError::ePreconditionFailed);
  }

 private:
  std::weak_ptr<CPresenceManager> owner_;
};

class CPresenceManager::NameListener final : public CRemotableObject<comm::rpcapi::IServiceEventListener> {
 public:
  explicit NameListener(std::weak_ptr<CPresenceManager> owner) : owner_(std::move(owner)) {}
  ZTResult handleNameChange(int32_t, const ZTString&) override {
    const std::shared_ptr<CPresenceManager> owner = owner_.lock();
    return owner ? owner->handleNameChange() : ZTResult(ZTError::ePreconditionFailed);
  }

 private:
  std::weak_ptr<CPresenceManager> owner_;
};

// Declared before a step's lock guard: tells of the step once the lock is let go.
class CPresenceManager::StepEnd {
 public:
  StepEnd(const PresenceServices& services, const char16_t* step) : services_(services), step_(step) {}
  ~StepEnd() {
    if (services_.stepEnded) services_.stepEnded(step_);
  }
  // A copy would tell of the same step twice.
  StepEnd(const StepEnd&) = delete;
  StepEnd& operator=(const StepEnd&) = delete;

 private:
  // Refers to the manager's own services, so the manager has to outlive the step.
  const PresenceServices& services_;
  const char16_t* step_;
};

PresenceServices PresenceServices::defaults() {
  PresenceServices s;
  s.getNeighbor = [](std::shared_ptr<comm::rpcapi::IRpcNeighbor>& out) {
    std::shared_ptr<IRpcManager> rpc;
    ZTResult r = CConnectionManager::getRpcManager(rpc);
    if (!r.isError()) r = rpc->getRpcNeighbor(out);
    return r;
  };
  s.exitProcess = [](uint32_t code) { pal::exitProcess(code); };
  s.post = [](std::function<void()> work) {
    CPluginApplication* app = CPluginApplication::instance();
    std::shared_ptr<ZTDynamicThreadPool> executor = app ? app->getExecutor() : nullptr;
    // The task gets a copy of the work, so the original can still run here when there is no
    // executor or the executor refuses the task. It then runs on the caller's thread before post
    // returns.
    if (!executor || executor->addTask(std::make_shared<PresenceNotifyTask>(work)).isError()) work();
  };
  return s;
}

CPresenceManager::CPresenceManager(BrokerInterface* pool, PresenceServices services)
    : pool_(pool), services_(std::move(services)) {}

// unbind_ uses pool_, a raw pointer, so the pool has to live until here unless unbindAndDetachPool
// has cleared it. A failed unbind can only be logged.
CPresenceManager::~CPresenceManager() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (bound_) {
    const ZTResult r = unbind_(true);
    if (r.isError()) r.logWarning(u"%s - unbind failed", u"CPresenceManager::~CPresenceManager()");
  }
}

// Later calls get the first instance and their pool is ignored. The shared pointer matters: bind
// hands weak_from_this() to its handlers, and with a manager not owned by one they would answer
// ePreconditionFailed.
std::shared_ptr<CPresenceManager> CPresenceManager::getPresenceManager(BrokerInterface* pool) {
  static std::mutex mutex;
  static std::shared_ptr<CPresenceManager> instance;
  std::lock_guard<std::mutex> lock(mutex);
  if (!instance) instance = std::make_shared<CPresenceManager>(pool);
  return instance;
}

// The caller holds lock_ and has checked pool_. Success means a callback set responseOk_;
// otherwise the result is the wait's own error or, when the broker answered with a failure, the
// one kept in lastFailure_.
ZTResult CPresenceManager::runAndWait_(const std::shared_ptr<BrokerTask>& task, int32_t waitMs, bool detachOnTimeout) {
  responseOk_ = false;
  // Cleared before the task is queued: an answer may come before addTask returns and a later reset
  // would lose it, while a set left over from an earlier answer would end this wait at once.
  brokerResponseEvent_.reset();
  ZTResult r = pool_->addTask(task);
  if (r.isError()) {
    task->clearListener();
    return r;
  }
  r = brokerResponseEvent_.wait(waitMs);
  // A late answer must not reach a manager that may be gone by then.
  if (r.isError() && detachOnTimeout) task->clearListener();
  if (!responseOk_) return r.isError() ? r : lastFailure_;
  return ZTError::eNoError;
}

// Needs a pool and no existing binding. The service made on a first try stays when the broker
// refuses, so the next bind reuses it and only asks the broker again.
ZTResult CPresenceManager::bind(const ZTString& token, const ZTString& domain) {
  const StepEnd end(services_, u"bind");
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!pool_ || bound_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  // Kept for later: handleNameChange binds again with both, and unbind_ names the domain.
  token_ = token;
  domain_ = domain;
  if (!service_) {
    std::shared_ptr<comm::rpcapi::IRpcNeighbor> neighbor;
    ZTResult r = services_.getNeighbor ? services_.getNeighbor(neighbor) : ZTResult(ZTError::eNotFound);
    if (!r.isError() && !neighbor) r = ZTResult(ZTError::eNullPointer);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    auto handler = std::make_shared<Handler>(weak_from_this());
    std::shared_ptr<comm::rpcapi::IRpcService> service;
    r = neighbor->createService(handler, service);
    if (!r.isError() && !service) r = ZTResult(ZTError::eNullPointer);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    auto names = std::make_shared<NameListener>(weak_from_this());
    r = service->registerListener(names);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    // Stored only once the steps above have succeeded, so a non-null service_ means that the
    // handler and the name listener are in place too.
    neighbor_ = neighbor;
    service_ = service;
    handler_ = handler;
    nameListener_ = names;
  }
  const ZTResult r = runAndWait_(BrokerMethods::bind(token_, domain_, this), services_.answerWaitMs, true);
  bound_ = responseOk_;
  return r;
}

ZTResult CPresenceManager::unbind() {
  const StepEnd end(services_, u"unbind");
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return unbind_(false);
}

ZTResult CPresenceManager::unbindAndDetachPool() {
  const StepEnd end(services_, u"unbindAndDetachPool");
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const ZTResult r = bound_ ? unbind_(true) : ZTResult(ZTError::eNoError);
  pool_ = nullptr;
  return r;
}

// Needs lock_ held and a service from bind. The local service goes whatever the broker answers,
// and without asking it when the pool is detached, so after a timeout the manager is unbound
// although the result is an error. The test is on service_, not bound_, so unbind() also clears
// what a refused bind left.
ZTResult CPresenceManager::unbind_(bool atDestruction) {
  if (!service_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTResult r(ZTError::eNoError);
  // At destruction or stop a silent broker holds things up for 1000 ms, not for the 90000 ms that
  // answerWaitMs has by default.
  if (pool_) r = runAndWait_(BrokerMethods::unbind(domain_, this), atDestruction ? 1000 : services_.answerWaitMs, true);
  if (service_ && nameListener_) service_->unregisterListener(nameListener_);
  if (neighbor_) neighbor_->removeService();
  service_.reset();
  neighbor_.reset();
  handler_.reset();
  nameListener_.reset();
  bound_ = false;
  return r;
}

// Takes lock_, so it blocks while a bind or unbind is waiting for the broker.
bool CPresenceManager::isBound() {
  const StepEnd end(services_, u"isBound");
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return bound_;
}

ZTResult CPresenceManager::registerListener(const std::shared_ptr<IPresenceListener>& listener) {
  if (!listener) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::lock_guard<std::mutex> lock(listenersMutex_);
  for (const auto& l : listeners_)
    if (l == listener) return ZTResult(ZTError::eExists);
  listeners_.push_back(listener);
  return ZTError::eNoError;
}

// A notification posted before this call can still reach the listener, because the work made in
// handleRequest holds its own shared pointer.
ZTResult CPresenceManager::unregisterListener(const std::shared_ptr<IPresenceListener>& listener) {
  std::lock_guard<std::mutex> lock(listenersMutex_);
  for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
    if (*it != listener) continue;
    listeners_.erase(it);
    return ZTError::eNoError;
  }
  return ZTResult(ZTError::eNotFound);
}

// Comes while runAndWait_ holds lock_ on the waiting thread; taking that lock here from another
// thread would hold the answer back until the wait times out. Answers to other methods do not wake
// the waiter.
void CPresenceManager::brokerTaskResponseEvent(const ZTString& method, const ZTContainer&) {
  if (presenceSame(method, u"bind") || presenceSame(method, u"unbind")) {
    responseOk_ = true;
    brokerResponseEvent_.set();
  }
  lastFailure_ = ZTResult(ZTError::eNoError);
}

void CPresenceManager::brokerTaskFailedEvent(const ZTString& method, const ZTResult& result, const ZTContainer&) {
  ztLog(ZTLogLevel::eWarning, nullptr, nullptr,
        presenceSame(method, u"unbind") ? u"%s - Call to presence dazeda 'unbind' failed"
                                        : u"%s - Call to presence dazeda 'bind' failed",
        u"CPresenceManager::brokerTaskFailedEvent()");
  // Both are set before the event, since the waiter reads them as soon as it wakes.
  responseOk_ = false;
  lastFailure_ = result;
  brokerResponseEvent_.set();
}

// Binds again with the stored token and domain even when bound_ is already true. With a pool, the
// broker's answer shows only in bound_; the caller gets eNoError either way.
ZTResult CPresenceManager::handleNameChange() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!pool_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  runAndWait_(BrokerMethods::bind(token_, domain_, this), services_.answerWaitMs, true);
  bound_ = responseOk_;
  return ZTError::eNoError;
}

// A null request is treated as one with an empty name and no parameters, and still goes to the
// listeners.
ZTResult CPresenceManager::handleRequest(const std::shared_ptr<comm::rpcapi::RpcRequest>& request,
                                         std::shared_ptr<comm::rpcapi::RpcResponse>& response) {
  ZTContainer record, params;
  if (request) request->getParams(params);
  const ZTString name = request ? request->procedure() : ZTString();
  record.setContainer(u"Parameters", params);
  record.setString(u"Name", name);
  // A restart is dealt with before any listener hears of it. The return is reached only when
  // exitProcess is unset or comes back, as a replacement may.
  if (presenceSame(name, u"restartCustomerEP")) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - about to restart the endpoint", u"CPresenceManager::handleRequest()");
    if (services_.exitProcess) services_.exitProcess(2020);
    return ZTResult(ZTError::eUnexpected);
  }
  // Copied under the mutex and called without it: post may run the work inline, and a listener
  // that registers or unregisters from rpcEvent would otherwise block on a mutex its own thread
  // holds.
  std::vector<std::shared_ptr<IPresenceListener>> listeners;
  {
    std::lock_guard<std::mutex> lock(listenersMutex_);
    listeners = listeners_;
  }
  for (const auto& listener : listeners) {
    // Each listener gets its own copy of the record.
    auto work = [listener, record] { listener->rpcEvent(record); };
    if (services_.post) services_.post(work);
    else work();
  }
  // The answer reports success once the notifications are handed over; nothing the listeners do is
  // reflected in it.
  ZTContainer answer;
  answer.setResult(u"ecResult", ZTResult(ZTError::eNoError));
  answer.setContainer(u"params", ZTContainer());
  response = std::make_shared<comm::rpcapi::RpcResponse>(
      comm::rpcapi::RpcResponse::fromResult(ZTResult(ZTError::eNoError), answer, nullptr));
  return ZTError::eNoError;
}
