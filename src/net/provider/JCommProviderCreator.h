// The socket-provider services: the probe (108), fast-failover (109) and JEDI (106) creators. Each
// checks its target, resolves the host names to IPv4 addresses (the first of each), asks the
// spec-provider broker which spec provider the new socket provider connects along, and hands the
// provider back.
#pragma once

#include <memory>
#include <vector>

#include "net/core/DOdivContext.h"
#include "net/provider/JSocketProviders.h"

namespace comm::dodiv {

class JSocketProviderCreator : public JSocketProviderFactoryBase {
 public:
  explicit JSocketProviderCreator(int32_t id) : id_(id) {}
  int32_t getId() const override { return id_; }
  void bind(const std::shared_ptr<DOdivConfig>& config, const std::shared_ptr<JAuthProviderService>& auth,
            JSpecProviderBroker* broker) override;
  // The single-target kinds take the first host (an empty list is an empty host).
  virtual ZTResult create(const std::vector<ZTString>& hosts, const JPortList& ports,
                          std::shared_ptr<JSocketProviderBase>& out) = 0;

 protected:
  // The first IPv4 address of the host; 2005 (logged under `function`) when there is none.
  ZTResult resolveOne(const ZTString& host, const char16_t* function, uint32_t& address, bool log) const;

  std::shared_ptr<DOdivConfig> config_;
  std::shared_ptr<JAuthProviderService> auth_;
  JSpecProviderBroker* broker_ = nullptr;

 private:
  int32_t id_;
};

namespace detail {
// The probe and fast-failover creators differ in their kind word and flags only.
class JSingleTargetCreator : public JSocketProviderCreator {
 public:
  JSingleTargetCreator(int32_t id, const char16_t* kind, const char16_t* function, uint8_t connectorFlag,
                       uint8_t probeFlag)
      : JSocketProviderCreator(id),
        kind_(kind),
        function_(function),
        connectorFlag_(connectorFlag),
        probeFlag_(probeFlag) {}
  ZTResult create(const std::vector<ZTString>& hosts, const JPortList& ports,
                  std::shared_ptr<JSocketProviderBase>& out) override;
  ZTResult createSocketProvider(const ZTString& host, const JPortList& ports,
                                std::shared_ptr<JSingleTargetSocketProvider>& out);

 private:
  const char16_t* kind_;
  const char16_t* function_;
  uint8_t connectorFlag_;
  uint8_t probeFlag_;
};
}  // namespace detail

class JProbeSocketProviderCreator : public detail::JSingleTargetCreator {
 public:
  JProbeSocketProviderCreator()
      : JSingleTargetCreator(ServiceId::eProbeSocketProvider, u"Probe",
                             u"comm::dodiv::JProbeSocketProviderCreator::createSocketProvider()", 0, 1) {}
};

class JFfoSocketProviderCreator : public detail::JSingleTargetCreator {
 public:
  JFfoSocketProviderCreator()
      : JSingleTargetCreator(ServiceId::eFfoSocketProvider, u"FFO",
                             u"comm::dodiv::JFfoSocketProviderCreator::createSocketProvider()", 1, 0) {}
};

class JJediSocketProviderCreator : public JSocketProviderCreator {
 public:
  JJediSocketProviderCreator() : JSocketProviderCreator(ServiceId::eJediSocketProvider) {}
  ZTResult create(const std::vector<ZTString>& hosts, const JPortList& ports,
                  std::shared_ptr<JSocketProviderBase>& out) override;
  ZTResult createSocketProvider(const std::vector<ZTString>& hosts, const JPortList& ports,
                                std::shared_ptr<JFailOverSocketProviderBase>& out);
};

}  // namespace comm::dodiv
