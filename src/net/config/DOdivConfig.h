// The library context's configuration (service 401): the eight numbered parameters, the
// configuration's sub-services (product settings, registry-entry factory, socket monitor and the
// others), the registry storage of connection data and the two-permit connection semaphore.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "net/config/JConnRegistry.h"
#include "net/core/DOdivService.h"
#include "net/socket/JSocketFactory.h"
#include "net/spec/JSemaphore.h"

class ZTQueryString;

namespace comm::dodiv {

namespace ConfigParam {
inline constexpr int32_t eWpadUsage = 0;
inline constexpr int32_t eWpadFreq = 1;
inline constexpr int32_t eForceMultProv = 2;
inline constexpr int32_t eDisablePacWinHttp = 3;
inline constexpr int32_t eDisablePacParsing = 4;
inline constexpr int32_t eAllowPacParsing = 5;
inline constexpr int32_t eAllowPort443 = 6;
inline constexpr int32_t eUseHttp10 = 7;
inline constexpr int32_t eCount = 8;
}  // namespace ConfigParam

// The parameter interface of the configuration.
class IDOdivParameters {
 public:
  virtual ~IDOdivParameters() = default;
  // 2016 for an index of 8 or more; 2005 (the stored value stays) for a value outside the
  // parameter's accepted set.
  virtual ZTResult setParameter(int32_t index, int32_t value) = 0;
  // "Off" is 0, "On" is 1, anything else is read as a decimal number (0 when it is none).
  virtual ZTResult setParameter(int32_t index, const ZTString& text) = 0;
  virtual int32_t getParameter(int32_t index) const = 0;
  virtual const std::array<const char16_t*, ConfigParam::eCount>& getParameterNames() const = 0;
};

class JProxySourceTable;

class DOdivConfig : public DOdivService, public IDOdivParameters {
 public:
  DOdivConfig();
  ~DOdivConfig() override;
  int32_t getId() const override { return ServiceId::eConfig; }

  ZTResult setParameter(int32_t index, int32_t value) override;
  ZTResult setParameter(int32_t index, const ZTString& text) override;
  int32_t getParameter(int32_t index) const override;
  const std::array<const char16_t*, ConfigParam::eCount>& getParameterNames() const override;

  // Sub-services 116, 117, 202, 301 and 406: 2009 when the slot is taken, 2018 for another id.
  ZTResult installSubService(const ServiceHolder& service);
  ServiceHolder getSubService(int32_t id) const;
  static bool isSubServiceId(int32_t id);

  // The host text sent to an HTTP proxy for an address: with a "ForceDNS" suffix the dotted quad
  // with "-" for "." followed by the suffix (given a leading "."), else the dotted quad. A suffix
  // holding blanks, line breaks, ":" or "/" counts as not set.
  ZTString hostForProxy(uint32_t address) const;

  // Socket factories watched by the socket monitor (301) when one is installed.
  std::shared_ptr<JSocketFactory> createTcpSocketFactory(bool reuse) const;
  std::shared_ptr<JSocketFactory> createUdpSocketFactory() const;

  JConnRegistry& registry() { return registry_; }
  const JConnRegistry& registry() const { return registry_; }
  std::shared_ptr<DOdivProductSettings> productSettings() const { return registry_.settings(); }
  const std::shared_ptr<JSemaphore>& semaphore() const { return semaphore_; }
  // The proxy sources, their lists, the script processors and the WPAD detector.
  const JProxySourceTable& proxySources() const { return *proxySources_; }

 private:
  ServiceHolder* subSlot(int32_t id);

  ServiceHolder socketMonitor_;
  ServiceHolder sub116_;
  ServiceHolder secureConnectorFactory_;
  ServiceHolder entryFactory_;
  ServiceHolder settings_;
  JConnRegistry registry_;
  std::array<int32_t, ConfigParam::eCount> params_;
  std::shared_ptr<JSemaphore> semaphore_;
  std::unique_ptr<JProxySourceTable> proxySources_;
};

// The start-up's reading of the parameters: each name's string value from `entry`, when it is
// there and not empty, goes to setParameter as text; others keep their defaults.
void loadParameters(IDOdivParameters& parameters, ZTRegistryEntry& entry);
// The same from the pairs of a parsed command line.
void loadParameters(IDOdivParameters& parameters, const ZTQueryString& pairs);

}  // namespace comm::dodiv
