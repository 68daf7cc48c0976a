#include "net/config/DOdivConfig.h"

#include "net/discovery/JProxySourceTable.h"
#include "net/spec/ConnSpec.h"
#include "runtime/core/ZTLog.h"
#include "runtime/platform/ZTQueryString.h"
#include "runtime/registry/ZTRegistryEntry.h"

namespace comm::dodiv {

namespace {

constexpr std::array<const char16_t*, ConfigParam::eCount> kParameterNames = {
    u"customParam_WpadUsage",         u"customParam_WpadFreq",       u"customParam_ForceMultProv",
    u"customParam_DisablePacWinHttp", u"customParam_DisablePacParsing", u"wizardParam_AllowPACparsing",
    u"wizardParam_AllowPort443",      u"customParam_UseHTTP10"};

constexpr std::array<int32_t, ConfigParam::eCount> kDefaults = {1, 60, 0, 0, 0, 1, 1, 0};

bool accepted(int32_t index, int32_t value) {
  switch (index) {
    case ConfigParam::eWpadUsage: return value >= 0 && value <= 2;
    case ConfigParam::eWpadFreq: return value >= 5;
    default: return value == 0 || value == 1;
  }
}

}  // namespace

DOdivConfig::DOdivConfig()
    : params_(kDefaults),
      semaphore_(std::make_shared<JSemaphore>(2)),
      proxySources_(std::make_unique<JProxySourceTable>(*this)) {}

DOdivConfig::~DOdivConfig() = default;

ZTResult DOdivConfig::setParameter(int32_t index, int32_t value) {
  if (index < 0 || index >= ConfigParam::eCount) return ZTError::eBadIndex;
  if (!accepted(index, value)) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s: %d=%d", u"comm::dodiv::DOdivConfig::setParameter()", index,
          value);
    return ZTError::eBadParameter;
  }
  params_[static_cast<size_t>(index)] = value;
  return ZTError::eNoError;
}

ZTResult DOdivConfig::setParameter(int32_t index, const ZTString& text) {
  int32_t value = 0;
  if (text == u"Off") {
    value = 0;
  } else if (text == u"On") {
    value = 1;
  } else if (text.toInt32(value).isError()) {
    value = 0;
  }
  return setParameter(index, value);
}

int32_t DOdivConfig::getParameter(int32_t index) const {
  if (index < 0 || index >= ConfigParam::eCount) return 0;
  return params_[static_cast<size_t>(index)];
}

const std::array<const char16_t*, ConfigParam::eCount>& DOdivConfig::getParameterNames() const {
  return kParameterNames;
}

bool DOdivConfig::isSubServiceId(int32_t id) {
  return id == ServiceId::eConfigSub116 || id == ServiceId::eSecureConnectorFactory ||
         id == ServiceId::eProductSettings || id == ServiceId::eSocketMonitor || id == ServiceId::eRegistryEntryFactory;
}

ServiceHolder* DOdivConfig::subSlot(int32_t id) {
  switch (id) {
    case ServiceId::eSocketMonitor: return &socketMonitor_;
    case ServiceId::eConfigSub116: return &sub116_;
    case ServiceId::eSecureConnectorFactory: return &secureConnectorFactory_;
    case ServiceId::eRegistryEntryFactory: return &entryFactory_;
    case ServiceId::eProductSettings: return &settings_;
    default: return nullptr;
  }
}

ZTResult DOdivConfig::installSubService(const ServiceHolder& service) {
  if (!service) return ZTError::eNullPointer;
  ServiceHolder* slot = subSlot(service->getId());
  if (!slot) return ZTError::eNotImplemented;
  if (*slot) return ZTError::eExists;
  *slot = service;
  if (service->getId() == ServiceId::eProductSettings) {
    registry_.setSettings(std::dynamic_pointer_cast<DOdivProductSettings>(service));
  } else if (service->getId() == ServiceId::eRegistryEntryFactory) {
    registry_.setEntryFactory(std::dynamic_pointer_cast<DOdivRegistryEntryFactory>(service));
  }
  return ZTError::eNoError;
}

ServiceHolder DOdivConfig::getSubService(int32_t id) const {
  ServiceHolder* slot = const_cast<DOdivConfig*>(this)->subSlot(id);
  return slot ? *slot : nullptr;
}

std::shared_ptr<JSocketFactory> DOdivConfig::createTcpSocketFactory(bool reuse) const {
  return std::make_shared<JSocketFactory>(true, reuse, std::dynamic_pointer_cast<JSocketObserver>(socketMonitor_));
}

std::shared_ptr<JSocketFactory> DOdivConfig::createUdpSocketFactory() const {
  return std::make_shared<JSocketFactory>(false, false, std::dynamic_pointer_cast<JSocketObserver>(socketMonitor_));
}

ZTString DOdivConfig::hostForProxy(uint32_t address) const {
  const ZTString dotted = ipToString(address);
  ZTString suffix;
  const auto entry = registry_.connectionInfo();
  // The host goes on the CONNECT request line: a suffix that would break that line is not used.
  if (!entry || entry->readString(u"ForceDNS", suffix, u"").isError() || suffix.empty() ||
      suffix.findOneOf(u" \t\r\n:/") >= 0) {
    return dotted;
  }
  if (suffix.charAt(0) != u'.') suffix.prepend(u".");
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Using DNS through proxy with suffix: %s", suffix.c_str());
  ZTString host = dotted;
  host.replaceAll(u".", u"-");
  host += suffix;
  return host;
}

namespace {

// `read` answers whether the name has a value.
template <class Read>
void loadNamedParameters(IDOdivParameters& parameters, Read read) {
  const auto& names = parameters.getParameterNames();
  for (int32_t index = 0; index < ConfigParam::eCount; ++index) {
    ZTString value;
    if (!read(names[static_cast<size_t>(index)], value) || value.empty()) continue;
    parameters.setParameter(index, value);
  }
}

}  // namespace

void loadParameters(IDOdivParameters& parameters, ZTRegistryEntry& entry) {
  loadNamedParameters(parameters, [&entry](const char16_t* name, ZTString& value) {
    return !entry.readString(name, value, u"").isError();
  });
}

void loadParameters(IDOdivParameters& parameters, const ZTQueryString& pairs) {
  loadNamedParameters(parameters, [&pairs](const char16_t* name, ZTString& value) {
    return !pairs.getValue(name, value).isError();
  });
}

}  // namespace comm::dodiv
