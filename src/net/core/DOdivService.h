// The service protocol of the network library: every piece of the library is a service with a
// 32-bit id, found by asking its context for the id; installers (id 0) build and install the
// services.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

namespace comm::dodiv {

class DOdivContext;

// The ids a context understands.
namespace ServiceId {
inline constexpr int32_t eInstaller = 0;
inline constexpr int32_t eJediSpecProvider = 100;
inline constexpr int32_t eJediCachedSpecProvider = 101;
inline constexpr int32_t eJediDirectSpecProvider = 102;
inline constexpr int32_t eFirstSpecProvider = 100;
inline constexpr int32_t eLastSpecProvider = 105;
inline constexpr int32_t eJediSocketProvider = 106;
inline constexpr int32_t eProbeSocketProvider = 108;
inline constexpr int32_t eFfoSocketProvider = 109;
inline constexpr int32_t eFirstSocketProvider = 106;
inline constexpr int32_t eLastSocketProviderGroup = 111;
inline constexpr int32_t eConfigAuthBound1 = 112;
inline constexpr int32_t eConfigAuthBound2 = 113;
inline constexpr int32_t eConfigBound = 114;
inline constexpr int32_t eProxySnapshot = 115;
inline constexpr int32_t eConfigSub116 = 116;
inline constexpr int32_t eSecureConnectorFactory = 117;
inline constexpr int32_t eProductSettings = 202;
inline constexpr int32_t eUserCredentials = 300;
inline constexpr int32_t eSocketMonitor = 301;
inline constexpr int32_t eConnSpecMonitor = 302;
inline constexpr int32_t eRegistryMonitor = 400;
inline constexpr int32_t eConfig = 401;
inline constexpr int32_t eAuthProvider = 402;
inline constexpr int32_t eReserved403 = 403;
inline constexpr int32_t eSpecCache = 404;
inline constexpr int32_t eSpecCacheBridge = 405;
inline constexpr int32_t eRegistryEntryFactory = 406;
}  // namespace ServiceId

class DOdivService {
 public:
  virtual ~DOdivService() = default;
  virtual int32_t getId() const = 0;
};

using ServiceHolder = std::shared_ptr<DOdivService>;

// Builds its service and installs it into the context; answers 2000 or a code above 2000.
class JServiceInstaller : public DOdivService {
 public:
  int32_t getId() const override { return ServiceId::eInstaller; }
  virtual ZTResult install(DOdivContext& context) = 0;
};

// Installs its entries in list order; the first code above 2000 ends the run.
class JServiceInstallerList : public JServiceInstaller {
 public:
  ZTResult install(DOdivContext& context) override;
  // An entry with a non-zero id replaces the entry of the same id in place; others are appended.
  void add(const ServiceHolder& entry);
  const std::vector<ServiceHolder>& entries() const { return entries_; }

 private:
  std::vector<ServiceHolder> entries_;
};

// The services of the network layer with their own start and stop (ProxySnapshot, the
// authentication provider).
class JStartableService : public DOdivService {
 public:
  virtual void start() {}
  virtual void stop() {}
};

// The authentication provider's face towards the context: it is given the user-credentials
// service when both are installed.
class JAuthProviderService : public JStartableService {
 public:
  int32_t getId() const override { return ServiceId::eAuthProvider; }
  // Empty when the user-credentials service was taken out.
  virtual void setUserCredentials(const ServiceHolder& credentials) = 0;
};

// The user-credentials service (300): whatever can ask the user for a proxy's credentials. The
// context hands it to the authentication provider. acquireCredentials may block for as long as a
// prompt is open; cancelAcquisition may come from another thread meanwhile and closes it.
class JUserCredentialsService : public DOdivService {
 public:
  int32_t getId() const override { return ServiceId::eUserCredentials; }
  // 2000 when the user gave credentials, 2028 when the prompt was cancelled, else a failure.
  virtual ZTResult acquireCredentials(const char16_t* scheme, const char16_t* qualifier, ZTString& user,
                                      ZTString& password, ZTString& domain, bool& persist) = 0;
  virtual void cancelAcquisition() = 0;
};

}  // namespace comm::dodiv
