// The two simple spec providers: the cached one answers from the spec cache (a spec for a port
// outside its list is refused), the direct one answers at once with a direct spec on its first
// port. And their factories (services 101 and 102).
#pragma once

#include <memory>
#include <mutex>

#include "net/spec/JSpecProvider.h"

namespace comm::dodiv {

class JJediCachedSpecProvider : public JSpecProviderBase, public std::enable_shared_from_this<JJediCachedSpecProvider> {
 public:
  explicit JJediCachedSpecProvider(JProtocolDescriptorPtr protocol);
  void acquire(JSchedulerDriver& context, const JSpecReceiverPtr& receiver) override;
  void cancel(const JSpecReceiverPtr& receiver) override;

 private:
  class Delivery;
  void delivered(const ConnSpecPtr& spec);

  std::mutex mutex_;
  JSpecReceiverPtr receiver_;
  std::shared_ptr<Delivery> delivery_;
};

class JJediDirectSpecProvider : public JSpecProviderBase {
 public:
  explicit JJediDirectSpecProvider(JProtocolDescriptorPtr protocol) : JSpecProviderBase(std::move(protocol)) {}
  void acquire(JSchedulerDriver& context, const JSpecReceiverPtr& receiver) override;
};

class JJediCachedSpecProviderFactory : public JSpecProviderFactory {
 public:
  JJediCachedSpecProviderFactory() : JSpecProviderFactory(ServiceId::eJediCachedSpecProvider) {}
  JSpecProviderPtr create(const JPortList& ports) override;
};

class JJediDirectSpecProviderFactory : public JSpecProviderFactory {
 public:
  JJediDirectSpecProviderFactory() : JSpecProviderFactory(ServiceId::eJediDirectSpecProvider) {}
  JSpecProviderPtr create(const JPortList& ports) override;
};

}  // namespace comm::dodiv
