#include "net/provider/JCommProviderCreator.h"

#include "net/dns/JDnsUtil.h"
#include "runtime/core/ZTLog.h"

namespace comm::dodiv {

namespace {

constexpr const char16_t* kJediCreate = u"comm::dodiv::JJediSocketProviderCreator::createSocketProvider()";

ZTResult badParameter(const char16_t* format, const char16_t* function) {
  ztLog(ZTLogLevel::eError, nullptr, nullptr, format, function);
  return ZTError::eBadParameter;
}

}  // namespace

void JSocketProviderCreator::bind(const std::shared_ptr<DOdivConfig>& config,
                                  const std::shared_ptr<JAuthProviderService>& auth, JSpecProviderBroker* broker) {
  config_ = config;
  auth_ = auth;
  broker_ = broker;
}

ZTResult JSocketProviderCreator::resolveOne(const ZTString& host, const char16_t* function, uint32_t& address,
                                            bool log) const {
  address = 0;
  if (host.empty()) return log ? badParameter(u"%s: empty host\n", function) : ZTResult(ZTError::eBadParameter);
  if (JDnsUtil::firstIpFromWide(host, address).isError())
    return log ? badParameter(u"%s: invalid host\n", function) : ZTResult(ZTError::eBadParameter);
  // 0.0.0.0 is nobody's server.
  return address == 0 ? ZTResult(ZTError::eBadParameter) : ZTResult(ZTError::eNoError);
}

ZTResult detail::JSingleTargetCreator::create(const std::vector<ZTString>& hosts, const JPortList& ports,
                                              std::shared_ptr<JSocketProviderBase>& out) {
  std::shared_ptr<JSingleTargetSocketProvider> made;
  const ZTResult r = createSocketProvider(hosts.empty() ? ZTString() : hosts.front(), ports, made);
  out = made;
  return r;
}

ZTResult detail::JSingleTargetCreator::createSocketProvider(const ZTString& host, const JPortList& ports,
                                                            std::shared_ptr<JSingleTargetSocketProvider>& out) {
  out.reset();
  if (ports.empty()) return badParameter(u"%s: empty port list", function_);
  uint32_t address = 0;
  ZTResult r = resolveOne(host, function_, address, true);
  if (r.isError()) return r;
  if (!broker_) return ZTError::eNotImplemented;
  JSpecProviderPtr specs;
  r = broker_->getCachedProvider(address, ports, specs);
  if (r.getCode() != ZTError::eNoError) return r;
  out = std::make_shared<JSingleTargetSocketProvider>(kind_, connectorFlag_, probeFlag_, address, config_, auth_,
                                                      std::move(specs));
  return ZTError::eNoError;
}

ZTResult JJediSocketProviderCreator::create(const std::vector<ZTString>& hosts, const JPortList& ports,
                                            std::shared_ptr<JSocketProviderBase>& out) {
  std::shared_ptr<JFailOverSocketProviderBase> made;
  const ZTResult r = createSocketProvider(hosts, ports, made);
  out = made;
  return r;
}

ZTResult JJediSocketProviderCreator::createSocketProvider(const std::vector<ZTString>& hosts, const JPortList& ports,
                                                          std::shared_ptr<JFailOverSocketProviderBase>& out) {
  out.reset();
  if (hosts.empty()) return badParameter(u"%s: empty address list", kJediCreate);
  if (ports.empty()) return badParameter(u"%s: empty port list", kJediCreate);
  std::vector<uint32_t> addresses;
  for (const ZTString& host : hosts) {
    uint32_t address = 0;
    if (!resolveOne(host, kJediCreate, address, false).isError()) addresses.push_back(address);
  }
  if (addresses.empty()) return badParameter(u"%s: no valid addresses", kJediCreate);
  if (addresses.size() < hosts.size())
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s: invalid address(es) encountered", kJediCreate);
  if (!broker_) return ZTError::eNotImplemented;
  auto provider = std::make_shared<JFailOverSocketProviderBase>(std::move(addresses), config_, auth_);
  JSpecProviderPtr specs;
  bool shared = false;
  const ZTResult r = broker_->getJediProvider(provider->addressGroup(), ports, specs, shared);
  if (r.isError()) return r;
  provider->setSpecProvider(std::move(specs), shared);
  out = provider;
  return ZTError::eNoError;
}

}  // namespace comm::dodiv
