/*
 * Runs a blocking network connect on a pool worker and reports its outcome through the adaptor's
 * callback. The factory obtains a fail-over provider from the network library and wraps it; each
 * connect then builds one task that is both the pool's work item and the attempt handed back for
 * cancelling. The worker leaves its result and socket in the task, and the completion step passes
 * them on unless the attempt was cancelled first.
 */
#include "comm/io/JediSocketProvider.h"

#include <atomic>

#include "net/core/DOdivLibrary.h"
#include "net/provider/JSocketProviders.h"

namespace comm::io {

namespace {

// One connect: blocking on a pool worker, reported on the pool's thread.
class JediConnect : public dodiv::JInterThreadTask, public IConnectAttempt {
 public:
  JediConnect(std::shared_ptr<dodiv::JFailOverSocketProviderBase> provider, dodiv::JConnectRequest request,
              int32_t hostIndex, std::shared_ptr<IConnectCallback> callback)
      : provider_(std::move(provider)),
        request_(std::move(request)),
        hostIndex_(hostIndex),
        callback_(std::move(callback)) {}

  ZTResult doWork() override {
    // Keeps the outcome in members, because the callback is not called here but later in
    // onComplete. The address of stop_ goes along so that cancel can reach a connect already under
    // way.
    result_ = provider_->connect(request_, socket_, hostIndex_, nullptr, &stop_);
    return result_;
  }
  void onComplete(dodiv::JScheduler&) override {
    // A finished connect keeps itself no longer; the scheduler holds it until this returns.
    std::shared_ptr<JediConnect> self = std::move(self_);
    // Moved out, so the finished attempt no longer holds the callback even if the caller keeps the
    // attempt.
    std::shared_ptr<IConnectCallback> callback = std::move(callback_);
    if (cancelled_ || !callback) return;
    if (result_.isError()) {
      callback->onFailed(result_.getCode());
    } else {
      callback->onConnected(socket_);
    }
  }
  // On the pool's thread: no callback follows, and a connect under way gives up.
  void cancel() override {
    cancelled_ = true;
    stop_ = 1;
    callback_.reset();
    // After completion self_ is empty, so a late cancel does not go back to the pool.
    if (pool_ && self_) pool_->cancelInterThreadTask(self_);
    self_.reset();
  }
  void startOn(dodiv::JScheduler& pool, const std::shared_ptr<JediConnect>& self) {
    pool_ = &pool;
    self_ = self;
    pool.runInterThreadTask(self);
  }

 private:
  std::shared_ptr<dodiv::JFailOverSocketProviderBase> provider_;
  dodiv::JConnectRequest request_;
  int32_t hostIndex_;
  std::shared_ptr<IConnectCallback> callback_;
  std::shared_ptr<dodiv::JSocket> socket_;
  // Starts as an error, so a completion without a doWork run reports a failure and not a null
  // socket.
  ZTResult result_{ZTError::eUnexpected};
  volatile uint8_t stop_ = 0;
  bool cancelled_ = false;
  dodiv::JScheduler* pool_ = nullptr;
  // Holds the task alive while it is pending, even if the caller drops its attempt; onComplete or
  // cancel ends this cycle.
  std::shared_ptr<JediConnect> self_;
};

}  // namespace

ZTResult JediSocketProvider::create(const AdapterParams& params, std::shared_ptr<ISocketProvider>& out) {
  out.reset();
  std::shared_ptr<dodiv::JSocketProviderBase> made;
  const ZTResult r = dodiv::DOdivLibrary::createSocketProvider(
      params.libraryIndex, dodiv::ServiceId::eJediSocketProvider, params.definition.ips, params.definition.ports, made);
  if (r.isError()) return r;
  auto jedi = std::dynamic_pointer_cast<dodiv::JFailOverSocketProviderBase>(made);
  // A provider without fail-over support cannot take a host index; out stays null, as on each
  // error here.
  if (!jedi) return ZTError::eNotImplemented;
  out = std::make_shared<JediSocketProvider>(std::move(jedi));
  return ZTError::eNoError;
}

ZTResult JediSocketProvider::connect(dodiv::JScheduler* pool, int32_t timeoutMs, int32_t mode, int32_t flags,
                                     std::shared_ptr<IConnectCallback> callback,
                                     std::shared_ptr<IConnectAttempt>& attempt, int32_t hostIndex) {
  attempt.reset();
  if (!pool || !callback) return ZTError::eBadParameter;
  dodiv::JConnectRequest request;
  request.timeoutMs = timeoutMs;
  request.ping = mode == 1;
  request.plain = flags != 0;
  auto connect = std::make_shared<JediConnect>(provider_, std::move(request), hostIndex, std::move(callback));
  connect->startOn(*pool, connect);
  attempt = connect;
  return ZTError::eNoError;
}

}  // namespace comm::io
