// The inter-process interfaces of the service's start-here loader and of its listeners. Results in
// the platform's own terms travel as an out code and an out message; flags as 32-bit values.
// Each interface's marshaller registers itself when the library loads; serviceIpcMarshalersReady
// says whether all of them did.
#pragma once

#include <cstdint>

#include "pal/objcall/PalObjectCallInterface.h"
#include "pal/objcall/PalOleAuto.h"
#include "processes/adapters/PluginIpcInterfaces.h"

// The class of the installed service's loader; a loader run as an ordinary process registers
// under a fresh id instead.
// {45CB397D-781F-4B69-955E-7EB5F5BDC348}
inline constexpr pal::GUID CLSID_StartHere = {0x45CB397D, 0x781F, 0x4B69, {0x95, 0x5E, 0x7E, 0xB5, 0xF5, 0xBD, 0xC3, 0x48}};

class IStartHereForwardIpcAdapter : public pal::IUnknown {
 public:
  static constexpr pal::GUID kIid = kStartHereForwardIpcAdapterIid;
  // The start-here object (IStartHereIpcAdapter) of the next launch that goes through the loader.
  virtual pal::HRESULT setImplementation(pal::IUnknown* implementation) = 0;

 protected:
  ~IStartHereForwardIpcAdapter() = default;
};

// The process factory of a user session, as far as the loader uses it.
class IProcessFactoryIpcAdapter : public pal::IUnknown {
 public:
  // {3A1E7C55-0F34-4D0B-8E0B-7A16C3D1F902}
  static constexpr pal::GUID kIid = {0x3A1E7C55, 0x0F34, 0x4D0B, {0x8E, 0x0B, 0x7A, 0x16, 0xC3, 0xD1, 0xF9, 0x02}};
  virtual pal::HRESULT createProcess(pal::BSTR commandLine, int32_t* processId) = 0;
  // loggedOn non-zero when a user is logged on in the factory's session.
  virtual pal::HRESULT getLoggedOnUser(int32_t* loggedOn, pal::BSTR* userName) = 0;

 protected:
  ~IProcessFactoryIpcAdapter() = default;
};

class IProcessFactoryBridgeIpcAdapter : public pal::IUnknown {
 public:
  // {522E904A-27FA-4944-9592-50A0F5C49DA5}
  static constexpr pal::GUID kIid = {0x522E904A, 0x27FA, 0x4944, {0x95, 0x92, 0x50, 0xA0, 0xF5, 0xC4, 0x9D, 0xA5}};
  virtual pal::HRESULT setPFImplementation(pal::IUnknown* factory, int32_t sessionId) = 0;
  virtual pal::HRESULT getPFImplementation(pal::IUnknown** factory, int32_t sessionId) = 0;

 protected:
  ~IProcessFactoryBridgeIpcAdapter() = default;
};

class IServiceListenerIpcAdapter : public pal::IUnknown {
 public:
  // {A1EDCF19-A173-41E0-8699-8BD99DF7DD44}
  static constexpr pal::GUID kIid = {0xA1EDCF19, 0xA173, 0x41E0, {0x86, 0x99, 0x8B, 0xD9, 0x9D, 0xF7, 0xDD, 0x44}};
  virtual pal::HRESULT consoleConnect(int32_t sessionId) = 0;
  virtual pal::HRESULT consoleDisconnect(int32_t sessionId) = 0;
  virtual pal::HRESULT remoteConnect(int32_t sessionId) = 0;
  virtual pal::HRESULT remoteDisconnect(int32_t sessionId) = 0;
  virtual pal::HRESULT reservedNotice7(int32_t value) = 0;
  virtual pal::HRESULT reservedNotice8(int32_t value) = 0;
  virtual pal::HRESULT sessionLogon(int32_t sessionId) = 0;
  virtual pal::HRESULT sessionLogoff(int32_t sessionId) = 0;
  virtual pal::HRESULT windowsShutDown() = 0;
  virtual pal::HRESULT serviceStop() = 0;
  virtual pal::HRESULT logoffPending() = 0;
  virtual pal::HRESULT startSupportSession(pal::BSTR commandLine) = 0;

 protected:
  ~IServiceListenerIpcAdapter() = default;
};

class IServiceConnectionPointIpcAdapter : public pal::IUnknown {
 public:
  // {67E6D5A5-8CD1-4093-8803-F7864DA7214D}
  static constexpr pal::GUID kIid = {0x67E6D5A5, 0x8CD1, 0x4093, {0x88, 0x03, 0xF7, 0x86, 0x4D, 0xA7, 0x21, 0x4D}};
  virtual pal::HRESULT registerListener(pal::IUnknown* listener, int32_t* cookie) = 0;
  virtual pal::HRESULT unregisterListener(int32_t cookie) = 0;
  virtual pal::HRESULT rebootReconnectEvent(pal::BSTR meetingId) = 0;
  virtual pal::HRESULT setUninstallMode(int32_t value) = 0;
  virtual pal::HRESULT setUninstallRequested(int32_t value) = 0;
  virtual pal::HRESULT captureInitialUser() = 0;
  virtual pal::HRESULT setUnattendedSupport(int32_t value) = 0;
  virtual pal::HRESULT isAutoLogoffDueAtSessionEnd(int32_t* flag) = 0;
  virtual pal::HRESULT getServiceProcessId(int32_t* processId) = 0;

 protected:
  ~IServiceConnectionPointIpcAdapter() = default;
};

class IPreinstalledServiceIpcAdapter : public pal::IUnknown {
 public:
  // {3FEE28FF-09AC-4A19-A4C7-8236ABE03993}
  static constexpr pal::GUID kIid = {0x3FEE28FF, 0x09AC, 0x4A19, {0xA4, 0xC7, 0x82, 0x36, 0xAB, 0xE0, 0x39, 0x93}};
  virtual pal::HRESULT startSession(pal::BSTR commandLine, int32_t* resultCode, pal::BSTR* message) = 0;
  virtual pal::HRESULT cancelSession() = 0;

 protected:
  ~IPreinstalledServiceIpcAdapter() = default;
};

class ISecureAuthenticationSequenceIpcAdapter : public pal::IUnknown {
 public:
  // {67882461-5C62-4BF6-B4C1-4CA66BE91583}
  static constexpr pal::GUID kIid = {0x67882461, 0x5C62, 0x4BF6, {0xB4, 0xC1, 0x4C, 0xA6, 0x6B, 0xE9, 0x15, 0x83}};
  virtual pal::HRESULT startSAS() = 0;

 protected:
  ~ISecureAuthenticationSequenceIpcAdapter() = default;
};

class ICredentialProviderData : public pal::IUnknown {
 public:
  // {E3C7EA8F-7B76-4571-928E-37F5862B03AB}
  static constexpr pal::GUID kIid = {0xE3C7EA8F, 0x7B76, 0x4571, {0x92, 0x8E, 0x37, 0xF5, 0x86, 0x2B, 0x03, 0xAB}};
  // The three texts are wiped once copied.
  virtual pal::HRESULT setCPData(int32_t kind, pal::BSTR userName, pal::BSTR domain, pal::BSTR password) = 0;
  virtual pal::HRESULT getCPData(int32_t* kind, pal::BSTR* userName, pal::BSTR* domain, pal::BSTR* password) = 0;

 protected:
  ~ICredentialProviderData() = default;
};

PAL_INTERFACE(IStartHereForwardIpcAdapter, &IStartHereForwardIpcAdapter::setImplementation)
PAL_INTERFACE(IProcessFactoryIpcAdapter, &IProcessFactoryIpcAdapter::createProcess,
              &IProcessFactoryIpcAdapter::getLoggedOnUser)
PAL_INTERFACE(IProcessFactoryBridgeIpcAdapter, &IProcessFactoryBridgeIpcAdapter::setPFImplementation,
              &IProcessFactoryBridgeIpcAdapter::getPFImplementation)
PAL_INTERFACE(IServiceListenerIpcAdapter, &IServiceListenerIpcAdapter::consoleConnect,
              &IServiceListenerIpcAdapter::consoleDisconnect, &IServiceListenerIpcAdapter::remoteConnect,
              &IServiceListenerIpcAdapter::remoteDisconnect, &IServiceListenerIpcAdapter::reservedNotice7,
              &IServiceListenerIpcAdapter::reservedNotice8, &IServiceListenerIpcAdapter::sessionLogon,
              &IServiceListenerIpcAdapter::sessionLogoff, &IServiceListenerIpcAdapter::windowsShutDown,
              &IServiceListenerIpcAdapter::serviceStop, &IServiceListenerIpcAdapter::logoffPending,
              &IServiceListenerIpcAdapter::startSupportSession)
PAL_INTERFACE(IServiceConnectionPointIpcAdapter, &IServiceConnectionPointIpcAdapter::registerListener,
              &IServiceConnectionPointIpcAdapter::unregisterListener,
              &IServiceConnectionPointIpcAdapter::rebootReconnectEvent,
              &IServiceConnectionPointIpcAdapter::setUninstallMode,
              &IServiceConnectionPointIpcAdapter::setUninstallRequested,
              &IServiceConnectionPointIpcAdapter::captureInitialUser,
              &IServiceConnectionPointIpcAdapter::setUnattendedSupport,
              &IServiceConnectionPointIpcAdapter::isAutoLogoffDueAtSessionEnd,
              &IServiceConnectionPointIpcAdapter::getServiceProcessId)
PAL_INTERFACE(IPreinstalledServiceIpcAdapter, &IPreinstalledServiceIpcAdapter::startSession,
              &IPreinstalledServiceIpcAdapter::cancelSession)
PAL_INTERFACE(ISecureAuthenticationSequenceIpcAdapter, &ISecureAuthenticationSequenceIpcAdapter::startSAS)
PAL_INTERFACE(ICredentialProviderData, &ICredentialProviderData::setCPData, &ICredentialProviderData::getCPData)

// The service interfaces (connection point, listener, preinstalled service) registered.
bool serviceIpcMarshalersReady();
bool secureAttentionIpcMarshalerReady();
// Every interface of the loader's set registered.
bool loaderIpcMarshalersReady();
