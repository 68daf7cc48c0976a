#include "net/dns/JProxyAddressResolver.h"

#include <vector>

namespace comm::dodiv {

ZTResult JDnsResolveTask::doWork() {
  JIpList found;
  ZTResult result = JDnsUtil::ipFromString(host_.c_str(), found);
  // Only this worker touches the list until the trigger is set.
  if (!result.isError()) addresses_ = std::move(found);
  lookupResult_ = result;
  return result;
}

void JDnsResolveTask::onComplete(JScheduler&) {
  JProxyAddressResolver* requester = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    requester = requester_;
  }
  if (requester) requester->completed(*this);
}

void JDnsResolveTask::clearRequester() {
  std::lock_guard<std::mutex> guard(lock_);
  requester_ = nullptr;
}

JProxyAddressResolver::~JProxyAddressResolver() { cancel(); }

void JProxyAddressResolver::resolve(const ZTString& host, JScheduler& scheduler) {
  cancel();
  std::vector<char> text(static_cast<size_t>(host.length()) * 4 + 1);
  int32_t written = 0;
  host.toMultiByte(text.data(), static_cast<int32_t>(text.size()), &written);
  text.back() = 0;
  uint32_t address = 0;
  if (JDnsUtil::isDottedQuad(text.data(), address)) {
    if (listener_) listener_->onAddressesResolved(JIpList{address});
    return;
  }
  scheduler_.bind(scheduler);
  task_ = std::make_shared<JDnsResolveTask>(text.data(), this);
  scheduler.runInterThreadTask(task_);
}

void JProxyAddressResolver::cancel() {
  if (!task_) return;
  task_->clearRequester();
  if (JScheduler* scheduler = scheduler_.get()) scheduler->cancelInterThreadTask(task_);
  task_.reset();
}

void JProxyAddressResolver::completed(JDnsResolveTask& task) {
  // Keeps the task alive while the listener runs (it may start another resolution).
  std::shared_ptr<JDnsResolveTask> keep = task_;
  task_.reset();
  task.clearRequester();
  if (!listener_) return;
  if (!task.lookupResult().isError()) {
    listener_->onAddressesResolved(task.addresses());
  } else {
    listener_->onResolutionFailed(task.lookupResult());
  }
}

}  // namespace comm::dodiv
