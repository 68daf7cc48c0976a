// The rpc neighbour's connection listener across processes: the comm process's neighbour calls
// the proxy on every connection status change; the reason crosses as its code and message and
// arrives with log level 0.
#pragma once

#include "ipc/core/IpcBinding.h"
#include "ipc/session/rpc/RpcApi.h"

struct ConnectionListenerIpc {
  using Interface = comm::rpcapi::IConnectionListener;
  static constexpr const char16_t* kName = u"IConnectionListener";
  static constexpr const char* kComName = "ICommRpcapiConnectionListenerIpcAdapter";
  // {3C7E0B11-5B2D-4E61-9A0F-1D2C3B4A5E01}
  static constexpr pal::GUID kComIid = {0x3C7E0B11, 0x5B2D, 0x4E61, {0x9A, 0x0F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};
  static constexpr bool kIdentified = true;
  static constexpr auto kOps = std::make_tuple(ipcOp<&Interface::handleConnectionStatus>(u"handleConnectionStatus"));
};
TVQ_IPC_BINDING_EXTERN(ConnectionListenerIpc);

using ICommRpcapiConnectionListenerIpcAdapter = IpcComInterface<ConnectionListenerIpc>;
using CConnectionListenerIpcAdapter = CIpcAdapter<ConnectionListenerIpc>;

class CConnectionListenerIpcProxy final : public CIpcProxy<ConnectionListenerIpc> {
 public:
  ZTResult handleConnectionStatus(int32_t neighborId, int32_t status, const ZTResult& reason) override;
};

template <>
struct IpcBindingOf<comm::rpcapi::IConnectionListener> {
  using Desc = ConnectionListenerIpc;
  using Proxy = CConnectionListenerIpcProxy;
};

inline const bool gConnectionListenerIpcMarshaler = ipcMarshalerFlag<ConnectionListenerIpc>();
