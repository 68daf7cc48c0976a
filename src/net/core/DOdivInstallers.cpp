#include "net/core/DOdivInstallers.h"

#include "net/config/DOdivConfig.h"
#include "net/core/DOdivInstallerProtocol.h"
#include "net/detect/JCdaRuns.h"
#include "net/provider/JCommProviderCreator.h"
#include "net/spec/JConnSpecMonitorBridge.h"
#include "net/spec/JSimpleSpecProviders.h"

namespace comm::dodiv {

ZTResult JServiceInstallerList::install(DOdivContext& context) {
  for (const ServiceHolder& entry : entries_) {
    const ZTResult r = context.install(entry);
    if (r.isError()) return r;
  }
  return ZTError::eNoError;
}

void JServiceInstallerList::add(const ServiceHolder& entry) {
  if (entry && entry->getId() != ServiceId::eInstaller) {
    for (ServiceHolder& present : entries_) {
      if (present && present->getId() == entry->getId()) {
        present = entry;
        return;
      }
    }
  }
  entries_.push_back(entry);
}

ZTResult JSpecCacheInstaller::install(DOdivContext& context) {
  return installUnderProtocol(context, ServiceId::eSpecCache, u"Spec cache", [&context] {
    const auto config = context.config();
    if (!config) return ZTResult(ZTError::eNotFound);
    auto cache = std::make_shared<JConnSpecCache>();
    cache->bind(config);
    return context.install(cache);
  });
}

ZTResult JSpecCacheBridgeInstaller::install(DOdivContext& context) {
  return installUnderProtocol(context, ServiceId::eSpecCacheBridge, u"Spec cache bridge", [&context] {
    const auto cache = std::dynamic_pointer_cast<JConnSpecCache>(context.getService(ServiceId::eSpecCache));
    if (!cache) return ZTResult(ZTError::eNotFound);
    const auto auth = std::dynamic_pointer_cast<JAuthProviderService>(context.getService(ServiceId::eAuthProvider));
    return context.install(std::make_shared<JConnSpecMonitorBridge>(cache, auth));
  });
}

JProviderKindsInstaller::JProviderKindsInstaller()
    : rows_{{ServiceId::eJediSpecProvider, u"JEDI spec provider",
             [] { return std::make_shared<JJediSpecProviderFactory>(); }},
            {ServiceId::eJediCachedSpecProvider, u"JEDI cached spec provider",
             [] { return std::make_shared<JJediCachedSpecProviderFactory>(); }},
            {ServiceId::eJediDirectSpecProvider, u"JEDI direct spec provider",
             [] { return std::make_shared<JJediDirectSpecProviderFactory>(); }},
            {ServiceId::eJediSocketProvider, u"JEDI socket provider",
             [] { return std::make_shared<JJediSocketProviderCreator>(); }},
            {ServiceId::eProbeSocketProvider, u"Probe socket provider",
             [] { return std::make_shared<JProbeSocketProviderCreator>(); }},
            {ServiceId::eFfoSocketProvider, u"FFO socket provider",
             [] { return std::make_shared<JFfoSocketProviderCreator>(); }}} {}

ZTResult JProviderKindsInstaller::install(DOdivContext& context) {
  for (const Row& row : rows_) {
    if (context.getService(row.id)) continue;
    const ZTResult r = installUnderProtocol(context, row.id, row.name, [&] { return context.install(row.make()); });
    if (r.isError()) return r;
  }
  return ZTError::eNoError;
}

std::shared_ptr<JServiceInstallerList> buildDefaultServiceSet(const ServiceHolder& authInstaller) {
  auto list = std::make_shared<JServiceInstallerList>();
  list->add(std::make_shared<DOdivConfig>());
  list->add(std::make_shared<DOdivRegistryEntryFactory>());
  list->add(DOdivProductSettings::placeholder());
  list->add(std::make_shared<JSpecCacheInstaller>());
  if (authInstaller) list->add(authInstaller);
  list->add(std::make_shared<JSpecCacheBridgeInstaller>());
  return list;
}

}  // namespace comm::dodiv
