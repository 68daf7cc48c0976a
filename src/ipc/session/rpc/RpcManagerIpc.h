// The comm process's RPC manager across processes ("RpcManager"): broker calls through its
// numbered gateway contexts, the gateway link's configuration, status and neighbour. A plain
// interface: its proxy never reports itself dead; after the comm process has gone every call
// answers 12503 naming the method, and the proxy can be called again.
//
// The two doRpc forms stand in one order among the operations and in the other among the
// component-object methods (the form without binary input is method 3); each proxy form calls
// its own method. Every value crosses unchanged, the flags as any non-zero value meaning true.
#pragma once

#include <cstdint>
#include <memory>

#include "ipc/core/IpcBinding.h"
#include "ipc/session/rpc/RpcApi.h"
#include "ipc/session/rpc/RpcNeighborIpc.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTMemBlock.h"

class IRpcManager : public IRemotable {
 public:
  // The lists' items are separated by blanks, commas or semicolons.
  virtual ZTResult configure(const ZTString& ips, const ZTString& ports, const ZTString& dnsNames, int32_t mode,
                             int32_t timeoutMs, bool force) = 0;
  virtual ZTResult getRpcNeighbor(std::shared_ptr<comm::rpcapi::IRpcNeighbor>& neighbor) = 0;
  virtual ZTResult shutdown() = 0;
  // The reply's own result, with its parameters and binary part filled in also when it is an error.
  virtual ZTResult doRpc(int32_t context, const ZTString& service, const ZTString& method, const ZTContainer& params,
                         const ZTMemBlockPtr& binary, int32_t timeoutMs, int32_t option1, int32_t option2,
                         ZTContainer& result, ZTMemBlockPtr& binaryResult) = 0;
  virtual ZTResult doRpc(int32_t context, const ZTString& service, const ZTString& method, const ZTContainer& params,
                         int32_t timeoutMs, int32_t option1, int32_t option2, ZTContainer& result,
                         ZTMemBlockPtr& binaryResult) = 0;
  virtual ZTResult getCurrentStatus(int32_t& status) = 0;
  virtual ZTResult getStableStatus(int32_t& status) = 0;
  virtual ZTResult newRdlContext(int32_t context, bool persistent, const ZTString& suffix) = 0;
  virtual ZTResult deleteRdlContext(int32_t context) = 0;
  virtual ZTResult setRdlContextSuffix(int32_t context, const ZTString& suffix) = 0;
};

namespace ipcrpc {
using DoRpcWithBinary = ZTResult (IRpcManager::*)(int32_t, const ZTString&, const ZTString&, const ZTContainer&,
                                                  const ZTMemBlockPtr&, int32_t, int32_t, int32_t, ZTContainer&,
                                                  ZTMemBlockPtr&);
using DoRpcWithoutBinary = ZTResult (IRpcManager::*)(int32_t, const ZTString&, const ZTString&, const ZTContainer&,
                                                     int32_t, int32_t, int32_t, ZTContainer&, ZTMemBlockPtr&);
}  // namespace ipcrpc

struct RpcManagerIpc {
  using Interface = IRpcManager;
  static constexpr const char16_t* kName = u"IRpcManager";
  static constexpr const char* kComName = "IRpcManagerIpcAdapter";
  // {3C7E0B16-5B2D-4E61-9A0F-1D2C3B4A5E01}
  static constexpr pal::GUID kComIid = {0x3C7E0B16, 0x5B2D, 0x4E61, {0x9A, 0x0F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};
  // {1E74D1A2-C8A1-55FC-9EA2-98AFE9F67920}
  static constexpr pal::GUID kInterfaceId = {0x1E74D1A2, 0xC8A1, 0x55FC, {0x9E, 0xA2, 0x98, 0xAF, 0xE9, 0xF6, 0x79, 0x20}};
  static constexpr bool kIdentified = false;
  static constexpr auto kOps = std::make_tuple(
      ipcOp<&IRpcManager::configure>(u"configure"), ipcOp<&IRpcManager::getRpcNeighbor>(u"getRpcNeighbor"),
      ipcOp<&IRpcManager::shutdown>(u"shutdown"),
      ipcOp<static_cast<ipcrpc::DoRpcWithoutBinary>(&IRpcManager::doRpc)>(u"doRpc"),
      ipcOp<static_cast<ipcrpc::DoRpcWithBinary>(&IRpcManager::doRpc)>(u"doRpc"),
      ipcOp<&IRpcManager::getCurrentStatus>(u"getCurrentStatus"),
      ipcOp<&IRpcManager::getStableStatus>(u"getStableStatus"), ipcOp<&IRpcManager::newRdlContext>(u"newRdlContext"),
      ipcOp<&IRpcManager::deleteRdlContext>(u"deleteRdlContext"),
      ipcOp<&IRpcManager::setRdlContextSuffix>(u"setRdlContextSuffix"));
};
TVQ_IPC_BINDING_EXTERN(RpcManagerIpc);

using IRpcManagerIpcAdapter = IpcComInterface<RpcManagerIpc>;
using CRpcManagerIpcAdapter = CIpcAdapter<RpcManagerIpc>;

class CRpcManagerIpcProxy final : public CIpcProxy<RpcManagerIpc> {
 public:
  ZTResult configure(const ZTString& ips, const ZTString& ports, const ZTString& dnsNames, int32_t mode,
                     int32_t timeoutMs, bool force) override;
  ZTResult getRpcNeighbor(std::shared_ptr<comm::rpcapi::IRpcNeighbor>& neighbor) override;
  ZTResult shutdown() override;
  ZTResult doRpc(int32_t context, const ZTString& service, const ZTString& method, const ZTContainer& params,
                 int32_t timeoutMs, int32_t option1, int32_t option2, ZTContainer& result,
                 ZTMemBlockPtr& binaryResult) override;
  ZTResult doRpc(int32_t context, const ZTString& service, const ZTString& method, const ZTContainer& params,
                 const ZTMemBlockPtr& binary, int32_t timeoutMs, int32_t option1, int32_t option2, ZTContainer& result,
                 ZTMemBlockPtr& binaryResult) override;
  ZTResult getCurrentStatus(int32_t& status) override;
  ZTResult getStableStatus(int32_t& status) override;
  ZTResult newRdlContext(int32_t context, bool persistent, const ZTString& suffix) override;
  ZTResult deleteRdlContext(int32_t context) override;
  ZTResult setRdlContextSuffix(int32_t context, const ZTString& suffix) override;
};

TVQ_IPC_FACTORIES_EXTERN(RpcManagerIpc, CRpcManagerIpcProxy);
inline const bool gRpcManagerIpcMarshaler = ipcMarshalerFlag<RpcManagerIpc>();
inline const RpcFactoryRegistration gRpcManagerIpcFactories =
    ipcRegisterFactories<RpcManagerIpc, CRpcManagerIpcProxy>(u"RpcManager");
