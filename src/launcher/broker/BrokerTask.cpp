#include "launcher/broker/BrokerTask.h"

#include "launcher/broker/BrokerInterface.h"
#include "launcher/broker/BrokerServices.h"
#include "runtime/threads/ZTThread.h"

BrokerTask::BrokerTask(IBrokerTaskListener* listener, const char16_t* method, const char16_t* service, int32_t id)
    : ZTTask(method, id), listener_(listener), method_(method), service_(service),
      timeoutMs_(BrokerServices::kTimeoutMs) {}

ZTResult BrokerTask::run(ZTThread* worker) {
  ZTContainer reply;
  ZTResult result = doCall(reply, worker);
  if (!(worker && worker->isStopping())) notifyListener(result, reply);
  return ZTError::eNoError;
}

ZTResult BrokerTask::doCall(ZTContainer& reply, ZTThread*) {
  return BrokerInterface::call(service_, method_, timeoutMs_, params_, reply);
}

void BrokerTask::notifyListener(const ZTResult& result, const ZTContainer& reply) {
  std::lock_guard<std::mutex> lock(_mxListener);
  if (!listener_) return;
  if (result.getCode() == ZTError::eNoError) listener_->brokerTaskResponseEvent(method_, reply);
  else listener_->brokerTaskFailedEvent(method_, result, reply);
}

void BrokerTask::clearListener() {
  std::lock_guard<std::mutex> lock(_mxListener);
  listener_ = nullptr;
}
