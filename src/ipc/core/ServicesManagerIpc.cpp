// The ServicesManager binding compiled once: its adapters, marshalling and proxy calls (TVQ_IPC_BINDING_EXTERN).
#include "ipc/core/ServicesManagerIpc.h"

TVQ_IPC_BINDING_INSTANTIATE(ServicesManagerIpc);
TVQ_IPC_FACTORIES_INSTANTIATE(ServicesManagerIpc, CServicesManagerIpcProxy);

ZTResult CServicesManagerIpcProxy::addService(const pal::GUID& interfaceId,
                                              const std::shared_ptr<IRemotable>& service) {
  return call<0>(interfaceId, service);
}

ZTResult CServicesManagerIpcProxy::queryService(const pal::GUID& interfaceId, std::shared_ptr<IRemotable>& service) {
  return call<1>(interfaceId, service);
}
