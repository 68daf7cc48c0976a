// The rpc neighbour across processes. Clients and services it hands out, and the handlers and
// connection listeners passed to it, cross as identified objects: one that comes home arrives as
// itself, one already known as its existing proxy. A connection listener registered through it is
// kept alive in the neighbour's process until its unregistration.
#pragma once

#include "ipc/core/IpcBinding.h"
#include "ipc/session/rpc/ConnectionListenerIpc.h"
#include "ipc/session/rpc/RpcApi.h"
#include "ipc/session/rpc/RpcClientIpc.h"
#include "ipc/session/rpc/RpcServiceIpc.h"
#include "ipc/session/rpc/ServiceHandlerIpc.h"

// Describes the neighbour interface to the generic binding templates, which build its COM
// interface, adapter and proxy from this one struct. A proxy method picks its operation by number,
// and the entry at that place in kOps gives the interface method and whether its listener is
// retained or released. The numbers used in the .cpp file and the order here must therefore change
// together. The specialisation at the end lets other bindings get from the interface type back to
// this descriptor and its proxy.
struct RpcNeighborIpc {
  using Interface = comm::rpcapi::IRpcNeighbor;
  static constexpr const char16_t* kName = u"IRpcNeighbor";
  static constexpr const char* kComName = "ICommRpcapiRpcNeighborIpcAdapter";
  // {3C7E0B15-5B2D-4E61-9A0F-1D2C3B4A5E01}
  static constexpr pal::GUID kComIid = {0x3C7E0B15, 0x5B2D, 0x4E61, {0x9A, 0x0F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};
  // True because neighbours cross as identified objects; the plain IRpcManager binding has false
  // here.
  static constexpr bool kIdentified = true;
  // The order is the call numbering: getClient is the eighth entry and so call<7>,
  // unregisterListener the sixteenth and so call<15>. An entry inserted in the middle shifts the
  // number of each one after it.
  static constexpr auto kOps = std::make_tuple(
      ipcOp<&Interface::getId>(u"getId"), ipcOp<&Interface::getState>(u"getState"),
      ipcOp<&Interface::getCurrentStatus>(u"getCurrentStatus"), ipcOp<&Interface::getStableStatus>(u"getStableStatus"),
      ipcOp<&Interface::connect>(u"connect"), ipcOp<&Interface::disconnect>(u"disconnect"),
      ipcOp<&Interface::numClients>(u"numClients"), ipcOp<&Interface::getClient>(u"getClient"),
      ipcOp<&Interface::createClient>(u"createClient"), ipcOp<&Interface::removeClient>(u"removeClient"),
      ipcOp<&Interface::hasService>(u"hasService"), ipcOp<&Interface::getService>(u"getService"),
      ipcOp<&Interface::createService>(u"createService"), ipcOp<&Interface::removeService>(u"removeService"),
      ipcOp<&Interface::registerListener>(u"registerListener", IpcKeep::eRetain),
      ipcOp<&Interface::unregisterListener>(u"unregisterListener", IpcKeep::eRelease));
};
TVQ_IPC_BINDING_EXTERN(RpcNeighborIpc);

using ICommRpcapiRpcNeighborIpcAdapter = IpcComInterface<RpcNeighborIpc>;
using CRpcNeighborIpcAdapter = CIpcAdapter<RpcNeighborIpc>;

class CRpcNeighborIpcProxy final : public CIpcProxy<RpcNeighborIpc> {
 public:
  using Client = std::shared_ptr<comm::rpcapi::IRpcClient>;
  using Service = std::shared_ptr<comm::rpcapi::IRpcService>;
  using Handler = std::shared_ptr<comm::rpcapi::IServiceHandler>;
  using Listener = std::shared_ptr<comm::rpcapi::IConnectionListener>;
  ZTResult getId(int32_t& id) override;
  ZTResult getState(int32_t& state) override;
  ZTResult getCurrentStatus(int32_t& status) override;
  ZTResult getStableStatus(int32_t& status) override;
  ZTResult connect() override;
  ZTResult disconnect() override;
  ZTResult numClients(int32_t& count) override;
  ZTResult getClient(int32_t clientId, Client& client) override;
  ZTResult createClient(Client& client) override;
  ZTResult removeClient(int32_t clientId) override;
  ZTResult hasService() override;
  ZTResult getService(Service& service) override;
  ZTResult createService(const Handler& handler, Service& service) override;
  ZTResult removeService() override;
  ZTResult registerListener(const Listener& listener) override;
  ZTResult unregisterListener(const Listener& listener) override;
};

// A binding that hands out a neighbour, as IRpcManager::getRpcNeighbor does, needs this
// specialisation visible, which is why its header includes this one.
template <>
struct IpcBindingOf<comm::rpcapi::IRpcNeighbor> {
  using Desc = RpcNeighborIpc;
  using Proxy = CRpcNeighborIpcProxy;
};

// Being inline, this is one variable however many sources include the header, so its initialiser
// runs once in a program.
inline const bool gRpcNeighborIpcMarshaler = ipcMarshalerFlag<RpcNeighborIpc>();
