#include "net/spec/JConnSpecCache.h"

#include <algorithm>

#include "net/config/DOdivConfig.h"
#include "net/spec/ConnSpecStore.h"
#include "runtime/core/ZTLog.h"

namespace comm::dodiv {

namespace {

// Hands the spec that woke it to its receiver, on its scheduler context's thread.
class JConnSpecAcqTask : public JEventTask {
 public:
  JConnSpecAcqTask(JProtocolDescriptorPtr protocol, JSpecReceiverPtr receiver)
      : JEventTask(u"ConnSpecAcq", true), protocol_(std::move(protocol)), receiver_(std::move(receiver)) {}
  void setSpec(const ConnSpecPtr& spec) { spec_ = spec; }
  void run(JScheduler&) override {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s submit conn spec for protocol %d(%s)",
          u"comm::dodiv::JConnSpecAcqTask::executeTask()", protocol_->number, protocol_->name.c_str());
    receiver_->deliver(spec_);
  }

 private:
  JProtocolDescriptorPtr protocol_;
  JSpecReceiverPtr receiver_;
  ConnSpecPtr spec_;
};

}  // namespace

void JConnSpecCache::bind(const std::shared_ptr<DOdivConfig>& config) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    config_ = config;
  }
  if (config) migrateOldLastGood(config->registry());
}

void JConnSpecCache::store(const ConnSpec& spec) {
  std::shared_ptr<DOdivConfig> config;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Store spec for protocol %d, %lu clients waiting", spec.Proto,
          static_cast<unsigned long>(waiting_.size()));
    config = config_;
  }
  if (config) writeLastGood(config->registry(), spec);
  std::lock_guard<std::mutex> lock(mutex_);
  specs_[spec.Proto] = spec.clone();
  for (auto at = waiting_.begin(); at != waiting_.end();) {
    if (at->protocol != spec.Proto) {
      ++at;
      continue;
    }
    std::static_pointer_cast<JConnSpecAcqTask>(at->task)->setSpec(spec.clone());
    at->task->event()->set();
    at = waiting_.erase(at);
  }
  if (listener_) listener_->onSpecStored(spec.clone());
}

void JConnSpecCache::acquire(JSchedulerDriver& context, const JProtocolDescriptorPtr& protocol,
                             const JSpecReceiverPtr& receiver) {
  ConnSpecPtr found;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto at = specs_.find(protocol->number);
    if (at != specs_.end()) {
      found = at->second->clone();
    } else {
      ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"No cached conn spec, register to receive for protocol %d(%s)",
            protocol->number, protocol->name.c_str());
      auto task = std::make_shared<JConnSpecAcqTask>(protocol, receiver);
      context.injectTask(task);
      waiting_.push_back(Waiting{&context, task, protocol->number, receiver});
      return;
    }
  }
  receiver->deliver(found);
}

void JConnSpecCache::cancel(const JProtocolDescriptorPtr& protocol, const JSpecReceiverPtr& receiver) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto at = waiting_.begin(); at != waiting_.end();) {
    if (at->protocol == protocol->number && at->receiver == receiver) {
      at->context->withdrawTask(at->task);
      at = waiting_.erase(at);
    } else {
      ++at;
    }
  }
}

bool JConnSpecCache::getSpec(int32_t protocol, int32_t& method, uint32_t& proxyAddress, uint16_t& proxyPort) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto at = specs_.find(protocol);
  if (at == specs_.end()) return false;
  method = at->second->Method;
  proxyAddress = at->second->proxyAddress;
  proxyPort = at->second->proxyPort;
  return true;
}

void JConnSpecCache::setListener(JConnSpecCacheListener* listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  listener_ = listener;
}

size_t JConnSpecCache::waitingCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_.size();
}

}  // namespace comm::dodiv
