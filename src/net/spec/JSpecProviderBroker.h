// Keeps the spec-provider factories of a context and decides which provider a socket provider
// gets: JEDI socket providers share one detecting provider per context unless forced otherwise
// ("ForceVerify", customParam_ForceMultProv) or their port set differs; probe and fail-over
// socket providers get a cached provider. "ForceRescan" drops the shared provider.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "net/core/DOdivService.h"
#include "net/spec/JSpecProvider.h"

namespace comm::dodiv {

class JSpecProviderBroker {
 public:
  // 2018 for an id outside 100 to 105, 2009 for one entered already.
  ZTResult addProvider(int32_t id, const ServiceHolder& factory);
  ServiceHolder getFactory(int32_t id) const;

  ZTResult getJediProvider(const JServerAddressesPtr& addresses, const JPortList& target, JSpecProviderPtr& provider,
                           bool& shared);
  ZTResult getCachedProvider(uint32_t targetAddress, const JPortList& ports, JSpecProviderPtr& provider);
  // Stops and drops the shared providers and forgets the configuration and the cache.
  void releaseAll();

  void setConfig(const std::shared_ptr<DOdivConfig>& config) { config_ = config; }
  void setCache(const std::shared_ptr<JConnSpecCache>& cache) { cache_ = cache; }
  void setAuth(const std::shared_ptr<JAuthProviderService>& auth) { auth_ = auth; }
  bool hasSingleton() const;

 private:
  void checkForCleanup();
  void releaseShared();
  uint32_t readSwitch(const char16_t* name) const;
  JSpecProviderPtr create(int32_t id, const JPortList& target) const;

  mutable std::mutex mutex_;
  std::shared_ptr<JAuthProviderService> auth_;
  std::shared_ptr<DOdivConfig> config_;
  std::shared_ptr<JConnSpecCache> cache_;
  JSpecProviderPtr singleton_;
  JSpecProviderPtr secondShared_;
  std::map<int32_t, std::shared_ptr<JSpecProviderFactory>> factories_;
};

}  // namespace comm::dodiv
