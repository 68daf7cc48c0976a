#include "processes/rpc/RpcFactory.h"

#include "runtime/core/ZTLog.h"

RpcFactory::Maps& RpcFactory::maps() {
  static Maps m;
  return m;
}

bool RpcFactory::registerServerFactory(const pal::GUID& id, ServerFactory factory) {
  return maps().servers.emplace(id, std::move(factory)).second;
}

bool RpcFactory::registerClientFactory(const pal::GUID& id, ClientFactory factory) {
  return maps().clients.emplace(id, std::move(factory)).second;
}

ZTResult RpcFactory::createServerObject(const pal::GUID& id, const std::shared_ptr<IRemotable>& object,
                                        pal::IUnknown** out) {
  if (!out) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  *out = nullptr;
  if (!object) return ZTError::eNoError;
  const auto at = maps().servers.find(id);
  if (at == maps().servers.end()) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  const ZTResult r = at->second(object, out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult RpcFactory::createClientObject(const pal::GUID& id, std::shared_ptr<IRemotable>& out,
                                        pal::IUnknown* pointer) {
  out.reset();
  if (!pointer) return ZTError::eNoError;
  const auto at = maps().clients.find(id);
  if (at == maps().clients.end()) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  const ZTResult r = at->second(out, pointer);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

const pal::GUID& RpcFactoryRegistration::clientInterfaceId() const {
  if (!bInitRpcClientFactory)
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s::_bInitRpcClientFactory must be always true", name);
  return id;
}

const pal::GUID& RpcFactoryRegistration::serverInterfaceId() const {
  if (!bInitRpcServerFactory)
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s::_bInitRpcServerFactory must be always true", name);
  return id;
}
