#include "launcher/broker/BrokerTask.h"

#include "launcher/broker/BrokerInterface.h"
#include "launcher/broker/BrokerServices.h"
#include "runtime/threads/ZTThread.h"

BrokerTask::BrokerTask(IBrokerTaskListener* listener, const char16_t* method, const char16_t* service, int32_t id)
    : ZTTask(method, id), listener_(listener), method_(method), service_(service),
      timeoutMs_(BrokerServices::kTimeoutMs) {}

namespace {
thread_local bool tReporting = false;
}  // namespace

ZTResult BrokerTask::run(ZTThread* worker) {
  ZTContainer reply;
  ZTResult result = doCall(reply, worker);
  if (!(worker && worker->isStopping())) {
    const bool outer = tReporting;
    tReporting = true;
    notifyListener(result, reply);
    tReporting = outer;
  }
  return ZTError::eNoError;
}

bool BrokerTask::reporting() { return tReporting; }

ZTResult BrokerTask::doCall(ZTContainer& reply, ZTThread*) {
  return BrokerInterface::call(service_, method_, timeoutMs_, params_, reply);
}

namespace {
void report(IBrokerTaskListener& listener, const ZTString& method, const ZTResult& result, const ZTContainer& reply) {
  if (result.getCode() == ZTError::eNoError) listener.brokerTaskResponseEvent(method, reply);
  else listener.brokerTaskFailedEvent(method, result, reply);
}
}  // namespace

void BrokerTask::notifyListener(const ZTResult& result, const ZTContainer& reply) {
  std::unique_lock<std::mutex> lock(_mxListener);
  if (listenerShared_) {
    const std::shared_ptr<IBrokerTaskListener> held = sharedListener_.lock();
    lock.unlock();
    if (held) report(*held, method_, result, reply);
    return;
  }
  // A plain listener is reported to under the lock, so that once clearListener has returned no
  // report is still inside it.
  if (listener_) report(*listener_, method_, result, reply);
}

void BrokerTask::setListener(const std::weak_ptr<IBrokerTaskListener>& listener) {
  std::lock_guard<std::mutex> lock(_mxListener);
  listener_ = nullptr;
  sharedListener_ = listener;
  listenerShared_ = true;
}

void BrokerTask::clearListener() {
  std::lock_guard<std::mutex> lock(_mxListener);
  listener_ = nullptr;
  sharedListener_.reset();
}
