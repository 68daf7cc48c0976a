// The AuthenticationService binding compiled once: its adapters, marshalling and proxy calls (TVQ_IPC_BINDING_EXTERN).
#include "ipc/core/AuthenticationServiceIpc.h"

TVQ_IPC_BINDING_INSTANTIATE(AuthenticationServiceIpc);

ZTResult CAuthenticationServiceIpcProxy::acquireCredentials(const ZTString& scheme, const ZTString& proxy,
                                                            ZTString& user, ZTString& password, ZTString& domain,
                                                            bool& flag) {
  return call<0>(scheme, proxy, user, password, domain, flag);
}

ZTResult CAuthenticationServiceIpcProxy::cancelAcquisition() { return call<1>(); }
