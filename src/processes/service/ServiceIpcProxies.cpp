// The proxies of the loader's and its listeners' interfaces; their registration is the marshaller
// set-up of the service process.
#include "processes/service/ServiceIpcInterfaces.h"

namespace {

using pal::BSTR;
using pal::HRESULT;
using pal::IUnknown;

class CStartHereForwardIpcProxy final : public pal::InterfaceProxy<IStartHereForwardIpcAdapter> {
 public:
  using InterfaceProxy::InterfaceProxy;
  HRESULT setImplementation(IUnknown* implementation) override { return call<0>(implementation); }
};

class CProcessFactoryIpcProxy final : public pal::InterfaceProxy<IProcessFactoryIpcAdapter> {
 public:
  using InterfaceProxy::InterfaceProxy;
  HRESULT createProcess(BSTR commandLine, int32_t* processId) override { return call<0>(commandLine, processId); }
  HRESULT getLoggedOnUser(int32_t* loggedOn, BSTR* userName) override { return call<1>(loggedOn, userName); }
};

class CProcessFactoryBridgeIpcProxy final : public pal::InterfaceProxy<IProcessFactoryBridgeIpcAdapter> {
 public:
  using InterfaceProxy::InterfaceProxy;
  HRESULT setPFImplementation(IUnknown* factory, int32_t sessionId) override { return call<0>(factory, sessionId); }
  HRESULT getPFImplementation(IUnknown** factory, int32_t sessionId) override { return call<1>(factory, sessionId); }
};

class CServiceListenerIpcProxy final : public pal::InterfaceProxy<IServiceListenerIpcAdapter> {
 public:
  using InterfaceProxy::InterfaceProxy;
  HRESULT consoleConnect(int32_t sessionId) override { return call<0>(sessionId); }
  HRESULT consoleDisconnect(int32_t sessionId) override { return call<1>(sessionId); }
  HRESULT remoteConnect(int32_t sessionId) override { return call<2>(sessionId); }
  HRESULT remoteDisconnect(int32_t sessionId) override { return call<3>(sessionId); }
  HRESULT reservedNotice7(int32_t value) override { return call<4>(value); }
  HRESULT reservedNotice8(int32_t value) override { return call<5>(value); }
  HRESULT sessionLogon(int32_t sessionId) override { return call<6>(sessionId); }
  HRESULT sessionLogoff(int32_t sessionId) override { return call<7>(sessionId); }
  HRESULT windowsShutDown() override { return call<8>(); }
  HRESULT serviceStop() override { return call<9>(); }
  HRESULT logoffPending() override { return call<10>(); }
  HRESULT startSupportSession(BSTR commandLine) override { return call<11>(commandLine); }
};

class CServiceConnectionPointIpcProxy final : public pal::InterfaceProxy<IServiceConnectionPointIpcAdapter> {
 public:
  using InterfaceProxy::InterfaceProxy;
  HRESULT registerListener(IUnknown* listener, int32_t* cookie) override { return call<0>(listener, cookie); }
  HRESULT unregisterListener(int32_t cookie) override { return call<1>(cookie); }
  HRESULT rebootReconnectEvent(BSTR meetingId) override { return call<2>(meetingId); }
  HRESULT setUninstallMode(int32_t value) override { return call<3>(value); }
  HRESULT setUninstallRequested(int32_t value) override { return call<4>(value); }
  HRESULT captureInitialUser() override { return call<5>(); }
  HRESULT setUnattendedSupport(int32_t value) override { return call<6>(value); }
  HRESULT isAutoLogoffDueAtSessionEnd(int32_t* flag) override { return call<7>(flag); }
  HRESULT getServiceProcessId(int32_t* processId) override { return call<8>(processId); }
};

class CPreinstalledServiceIpcProxy final : public pal::InterfaceProxy<IPreinstalledServiceIpcAdapter> {
 public:
  using InterfaceProxy::InterfaceProxy;
  HRESULT startSession(BSTR commandLine, int32_t* resultCode, BSTR* message) override {
    return call<0>(commandLine, resultCode, message);
  }
  HRESULT cancelSession() override { return call<1>(); }
};

class CSecureAuthenticationSequenceIpcProxy final : public pal::InterfaceProxy<ISecureAuthenticationSequenceIpcAdapter> {
 public:
  using InterfaceProxy::InterfaceProxy;
  HRESULT startSAS() override { return call<0>(); }
};

class CCredentialProviderDataProxy final : public pal::InterfaceProxy<ICredentialProviderData> {
 public:
  using InterfaceProxy::InterfaceProxy;
  HRESULT setCPData(int32_t kind, BSTR userName, BSTR domain, BSTR password) override {
    return call<0>(kind, userName, domain, password);
  }
  HRESULT getCPData(int32_t* kind, BSTR* userName, BSTR* domain, BSTR* password) override {
    return call<1>(kind, userName, domain, password);
  }
};

const bool gForwardMarshaler = pal::registerInterface<IStartHereForwardIpcAdapter, CStartHereForwardIpcProxy>();
const bool gFactoryMarshaler = pal::registerInterface<IProcessFactoryIpcAdapter, CProcessFactoryIpcProxy>();
const bool gBridgeMarshaler = pal::registerInterface<IProcessFactoryBridgeIpcAdapter, CProcessFactoryBridgeIpcProxy>();
const bool gListenerMarshaler = pal::registerInterface<IServiceListenerIpcAdapter, CServiceListenerIpcProxy>();
const bool gConnectionPointMarshaler =
    pal::registerInterface<IServiceConnectionPointIpcAdapter, CServiceConnectionPointIpcProxy>();
const bool gPreinstalledMarshaler = pal::registerInterface<IPreinstalledServiceIpcAdapter, CPreinstalledServiceIpcProxy>();
const bool gSasMarshaler =
    pal::registerInterface<ISecureAuthenticationSequenceIpcAdapter, CSecureAuthenticationSequenceIpcProxy>();
const bool gCredentialMarshaler = pal::registerInterface<ICredentialProviderData, CCredentialProviderDataProxy>();

}  // namespace

bool serviceIpcMarshalersReady() { return gConnectionPointMarshaler && gListenerMarshaler && gPreinstalledMarshaler; }
bool secureAttentionIpcMarshalerReady() { return gSasMarshaler; }
bool loaderIpcMarshalersReady() {
  return serviceIpcMarshalersReady() && secureAttentionIpcMarshalerReady() && gForwardMarshaler && gFactoryMarshaler &&
         gBridgeMarshaler && gCredentialMarshaler && pluginHostIpcMarshalerReady() &&
         pluginManagerIpcMarshalerReady() && startHereIpcMarshalerReady();
}
