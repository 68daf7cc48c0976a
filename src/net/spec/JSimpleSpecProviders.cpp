#include "net/spec/JSimpleSpecProviders.h"

#include <algorithm>

#include "net/spec/JConnSpecCache.h"

namespace comm::dodiv {

// The provider's own receiver towards the cache; it holds the provider weakly, so a provider that
// went while an acquisition waited is not called.
class JJediCachedSpecProvider::Delivery : public JSpecReceiver {
 public:
  explicit Delivery(std::weak_ptr<JJediCachedSpecProvider> owner) : owner_(std::move(owner)) {}
  void deliver(const ConnSpecPtr& spec) override {
    if (const auto owner = owner_.lock()) owner->delivered(spec);
  }
  void fail(const ZTResult& result) override {}

 private:
  std::weak_ptr<JJediCachedSpecProvider> owner_;
};

JJediCachedSpecProvider::JJediCachedSpecProvider(JProtocolDescriptorPtr protocol)
    : JSpecProviderBase(std::move(protocol)) {}

void JJediCachedSpecProvider::acquire(JSchedulerDriver& context, const JSpecReceiverPtr& receiver) {
  std::shared_ptr<Delivery> delivery;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    receiver_ = receiver;
    if (!delivery_) delivery_ = std::make_shared<Delivery>(weak_from_this());
    delivery = delivery_;
  }
  if (cache()) cache()->acquire(context, protocol(), delivery);
}

void JJediCachedSpecProvider::cancel(const JSpecReceiverPtr& receiver) {
  std::shared_ptr<Delivery> delivery;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    delivery = delivery_;
  }
  if (cache() && delivery) cache()->cancel(protocol(), delivery);
}

void JJediCachedSpecProvider::delivered(const ConnSpecPtr& spec) {
  JSpecReceiverPtr receiver;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    receiver = receiver_;
  }
  if (!receiver) return;
  const JPortList& ports = getTarget();
  if (!spec || std::find(ports.begin(), ports.end(), static_cast<int32_t>(spec->TargetPort)) == ports.end()) {
    receiver->fail(ZTResult(ZTError::eNotFound, u"No ConnSpec for port"));
    return;
  }
  receiver->deliver(spec);
}

void JJediDirectSpecProvider::acquire(JSchedulerDriver& context, const JSpecReceiverPtr& receiver) {
  if (getTarget().empty()) {
    // A spec on port 0 would send the connector nowhere.
    receiver->fail(ZTResult(ZTError::eBadParameter, u"No port to connect to"));
    return;
  }
  auto spec = std::make_shared<ConnSpec>();
  spec->Method = ConnMethod::eDirect;
  spec->Proto = protocol()->number;
  spec->TargetPort = static_cast<uint32_t>(getTarget().front());
  spec->OriginalDetector = SpecSource::eManual;
  receiver->deliver(spec);
}

JSpecProviderPtr JJediCachedSpecProviderFactory::create(const JPortList& ports) {
  return std::make_shared<JJediCachedSpecProvider>(jediProtocol());
}

JSpecProviderPtr JJediDirectSpecProviderFactory::create(const JPortList& ports) {
  return std::make_shared<JJediDirectSpecProvider>(jediProtocol());
}

}  // namespace comm::dodiv
