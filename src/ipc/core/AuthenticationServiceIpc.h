// The authentication service across processes: when a proxy demands credentials, the network
// layer in the comm process asks the service that lives in the process able to prompt the user.
// acquireCredentials blocks until the user answers; cancelAcquisition may come from another
// thread meanwhile and reaches the prompt at once (the adapter takes no lock). An identified,
// strong binding: the adapter keeps the service until dispose.
#pragma once

#include "ipc/core/IpcBinding.h"

class IAuthenticationService : public IIdentifiedRemotable {
 public:
  // 2000 when the user gave credentials, 2028 when the prompt was cancelled.
  virtual ZTResult acquireCredentials(const ZTString& scheme, const ZTString& proxy, ZTString& user,
                                      ZTString& password, ZTString& domain, bool& flag) = 0;
  virtual ZTResult cancelAcquisition() = 0;
};

struct AuthenticationServiceIpc {
  using Interface = IAuthenticationService;
  static constexpr const char16_t* kName = u"IAuthenticationService";
  static constexpr const char* kComName = "IAuthenticationServiceIpcAdapter";
  // {3C7E0B40-5B2D-4E61-9A0F-1D2C3B4A5E01}
  static constexpr pal::GUID kComIid = {0x3C7E0B40, 0x5B2D, 0x4E61, {0x9A, 0x0F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};
  static constexpr bool kIdentified = true;
  static constexpr auto kOps =
      std::make_tuple(ipcOp<&IAuthenticationService::acquireCredentials>(u"acquireCredentials"),
                      ipcOp<&IAuthenticationService::cancelAcquisition>(u"cancelAcquisition"));
};
TVQ_IPC_BINDING_EXTERN(AuthenticationServiceIpc);

using IAuthenticationServiceIpcAdapter = IpcComInterface<AuthenticationServiceIpc>;
using CAuthenticationServiceIpcAdapter = CIpcAdapter<AuthenticationServiceIpc>;

class CAuthenticationServiceIpcProxy final : public CIpcProxy<AuthenticationServiceIpc> {
 public:
  static ZTResult createInstance(std::shared_ptr<IAuthenticationService>& out, pal::IUnknown* pointer) {
    return ipcCreateProxy<CAuthenticationServiceIpcProxy>(out, pointer);
  }
  ZTResult acquireCredentials(const ZTString& scheme, const ZTString& proxy, ZTString& user, ZTString& password,
                              ZTString& domain, bool& flag) override;
  ZTResult cancelAcquisition() override;
};

template <>
struct IpcBindingOf<IAuthenticationService> {
  using Desc = AuthenticationServiceIpc;
  using Proxy = CAuthenticationServiceIpcProxy;
};

inline const bool gAuthenticationServiceIpcMarshaler = ipcMarshalerFlag<AuthenticationServiceIpc>();
