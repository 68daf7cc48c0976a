// One library context: the registry of services by id. Installation happens on the thread that
// starts the network layer, before other threads use the context; afterwards services are only
// read, so install and getService take no lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "net/core/DOdivService.h"
#include "net/spec/JSpecProviderBroker.h"

namespace comm::dodiv {

class DOdivConfig;
class JConnSpecCache;
class JConnSpecMonitorBridge;

// A socket-provider factory (ids 106 to 114) is given what it connects through when installed.
class JSocketProviderFactoryBase : public DOdivService {
 public:
  virtual void bind(const std::shared_ptr<DOdivConfig>& config, const std::shared_ptr<JAuthProviderService>& auth,
                    JSpecProviderBroker* broker) = 0;
};

class DOdivContext {
 public:
  DOdivContext() = default;
  virtual ~DOdivContext();
  DOdivContext(const DOdivContext&) = delete;
  DOdivContext& operator=(const DOdivContext&) = delete;

  virtual ZTResult install(const ServiceHolder& service);
  // Empty when the context has no service of that id.
  virtual ServiceHolder getService(int32_t id) const;
  // Empties the user-credentials slot when it holds this very service (its registrant has gone),
  // and unlinks it from the authentication provider; 2008 when the slot holds another or none.
  ZTResult removeUserCredentials(const ServiceHolder& service);

  JSpecProviderBroker& broker() { return broker_; }
  std::shared_ptr<DOdivConfig> config() const { return config_; }
  std::shared_ptr<JConnSpecCache> specCache() const { return specCache_; }

 private:
  ZTResult installSetOnce(const ServiceHolder& service);
  ZTResult installSocketService(const ServiceHolder& service);
  ServiceHolder* setOnceSlot(int32_t id);
  const ServiceHolder* setOnceSlot(int32_t id) const;
  void linkCredentials();

  JSpecProviderBroker broker_;
  ServiceHolder proxySnapshot_;
  std::shared_ptr<DOdivConfig> config_;
  ServiceHolder configHolder_;
  std::shared_ptr<JAuthProviderService> auth_;
  ServiceHolder authHolder_;
  std::shared_ptr<JConnSpecCache> specCache_;
  ServiceHolder specCacheHolder_;
  ServiceHolder userCredentials_;
  ServiceHolder connSpecMonitor_;
  ServiceHolder registryMonitor_;
  ServiceHolder reserved403_;
  ServiceHolder bridge_;
  std::map<int32_t, ServiceHolder> socketServices_;
};

}  // namespace comm::dodiv
