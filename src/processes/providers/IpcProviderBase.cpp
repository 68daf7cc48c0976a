#include "processes/providers/IpcProviderBase.h"

#include <string>

#include "pal/objcall/PalObjectCall.h"
#include "processes/adapters/PluginIpcInterfaces.h"
#include "runtime/core/ZTLog.h"
#include "runtime/platform/ZTCom.h"

IpcProviderBase::IpcProviderBase(std::vector<pal::GUID> ownInterfaces) : interfaces_(std::move(ownInterfaces)) {}

IpcProviderBase::~IpcProviderBase() {
  for (const uint32_t cookie : cookies_) ztLogIfError(ZTLogLevel::eError, RpcComHelper::revokeMarshaler(cookie), ZT_HERE);
}

ZTResult IpcProviderBase::setupMarshalers() {
  if (setUp_) return ZTError::eNoError;
  ztLogIfError(ZTLogLevel::eError, CRpcComInterfaceMarshalersManager::instance().registerMarshalers(), ZT_HERE);
  for (const pal::GUID& id : interfaces_) {
    uint32_t cookie = 0;
    const ZTResult r = RpcComHelper::registerMarshaler(id, &cookie);
    if (r.isError()) {
      const std::u16string text = pal::stringFromClsid(id);
      ztLog(ZTLogLevel::eError, nullptr, nullptr, u"Failed to setup marshaller for interface %s", text.c_str());
      return ztResultAt(r, ZT_HERE);
    }
    cookies_.push_back(cookie);
  }
  setUp_ = true;
  return ZTError::eNoError;
}

std::vector<pal::GUID> pluginBootstrapInterfaces() {
  return {IPluginManagerIpcAdapter::kIid, IStartHereIpcAdapter::kIid, IPluginHostIpcAdapter::kIid};
}
