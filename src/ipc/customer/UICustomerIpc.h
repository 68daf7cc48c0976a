// The customer UI across processes: session control (system process) drives the customer UI
// (user process) with numbered commands and queries and hears the customer's answers and requests
// as events of its registered listener. The UI may call that listener back while a command of
// session control is still waiting for its answer (showing the UI raises initAnnotationEvent
// first); the callback reaches the waiting process on a thread of its own.
#pragma once

#include <memory>

#include "ipc/customer/CustomerDispatch.h"

// Describes two interfaces to the IPC templates: a listener with fourteen events and a served
// object that takes numbered commands plus listener registration. A descriptor struct per
// interface lists its methods in kOps; the COM interface, the adapter on the serving side and the
// proxy on the calling side are templates over that descriptor. Session control obtains an
// IUICustomer proxy through createInstance and registers its listener, and events then travel the
// other way through the listener's adapter and proxy. Both processes must agree on the GUIDs and
// on the order in kOps. The globals at the end register the bindings during static initialization.
class IUICustomerListener : public IIdentifiedRemotable {
 public:
  virtual ZTResult screenSharingRequestResponseEvent(bool value) = 0;
  virtual ZTResult rebootRequestResponseEvent(bool value) = 0;
  virtual ZTResult initAnnotationEvent(const ZTContainer& value) = 0;
  virtual ZTResult closeEvent() = 0;
  virtual ZTResult stopScreenSharingEvent() = 0;
  virtual ZTResult pauseScreenSharingEvent() = 0;
  virtual ZTResult resumeScreenSharingEvent() = 0;
  virtual ZTResult startAnnotatingEvent(int32_t value) = 0;
  virtual ZTResult stopAnnotatingEvent() = 0;
  virtual ZTResult clearAnnotationsEvent() = 0;
  virtual ZTResult requestChatEvent() = 0;
  virtual ZTResult typeStatusChangedEvent(int32_t value) = 0;
  virtual ZTResult requestFileTransferEvent(int32_t value) = 0;
  virtual ZTResult appleQuitEvent() = 0;
};

// Commands and queries come from ICustomerDispatch and are told apart by id, so the methods added
// here concern the listener alone.
class IUICustomer : public ICustomerDispatch {
 public:
  virtual ZTResult registerListener(const std::shared_ptr<IUICustomerListener>& listener) = 0;
  // Pass the same object that was registered. The binding drops what it retained for that
  // listener, and a listener it does not hold ends in an error even when the implementation itself
  // succeeded.
  virtual ZTResult unregisterListener(const std::shared_ptr<IUICustomerListener>& listener) = 0;
};

struct UICustomerListenerIpc {
  using Interface = IUICustomerListener;
  static constexpr const char16_t* kName = u"IUICustomerListener";
  static constexpr const char* kComName = "IUICustomerListenerIpcAdapter";
  // {9FF013A2-37A2-C280-9511-6D526684E3D8}
  static constexpr pal::GUID kComIid = {0x9FF013A2, 0x37A2, 0xC280, {0x95, 0x11, 0x6D, 0x52, 0x66, 0x84, 0xE3, 0xD8}};
  static constexpr bool kIdentified = true;
  static constexpr bool kListener = true;
  using I = IUICustomerListener;
  // A method's place in this tuple is its slot number, from 0 for
  // screenSharingRequestResponseEvent to 13 for appleQuitEvent. Swapping two entries makes a peer
  // with the old order raise the wrong event. Even an entry added at the end moves something: the
  // housekeeping slots such as dispose are counted from the number of operations, so both
  // processes have to change together.
  static constexpr auto kOps = std::make_tuple(
      ipcOp<&I::screenSharingRequestResponseEvent>(u"screenSharingRequestResponseEvent"),
      ipcOp<&I::rebootRequestResponseEvent>(u"rebootRequestResponseEvent"),
      ipcOp<&I::initAnnotationEvent>(u"initAnnotationEvent"), ipcOp<&I::closeEvent>(u"closeEvent"),
      ipcOp<&I::stopScreenSharingEvent>(u"stopScreenSharingEvent"),
      ipcOp<&I::pauseScreenSharingEvent>(u"pauseScreenSharingEvent"),
      ipcOp<&I::resumeScreenSharingEvent>(u"resumeScreenSharingEvent"),
      ipcOp<&I::startAnnotatingEvent>(u"startAnnotatingEvent"), ipcOp<&I::stopAnnotatingEvent>(u"stopAnnotatingEvent"),
      ipcOp<&I::clearAnnotationsEvent>(u"clearAnnotationsEvent"), ipcOp<&I::requestChatEvent>(u"requestChatEvent"),
      ipcOp<&I::typeStatusChangedEvent>(u"typeStatusChangedEvent"),
      ipcOp<&I::requestFileTransferEvent>(u"requestFileTransferEvent"), ipcOp<&I::appleQuitEvent>(u"appleQuitEvent"));
};
TVQ_IPC_BINDING_EXTERN(UICustomerListenerIpc);
// Stops each including source from instantiating the proxy base itself. One source file has to
// hold the matching explicit instantiation, or the program does not link.
extern template class CIpcListenerProxy<UICustomerListenerIpc>;

using IUICustomerListenerIpcAdapter = IpcComInterface<UICustomerListenerIpc>;
using CUICustomerListenerIpcAdapter = CIpcAdapter<UICustomerListenerIpc>;

class CUICustomerListenerIpcProxy final : public CCustomerListenerProxy<UICustomerListenerIpc> {
 public:
  static ZTResult createInstance(std::shared_ptr<IUICustomerListener>& out, pal::IUnknown* pointer) {
    return ipcCreateProxy<CUICustomerListenerIpcProxy>(out, pointer);
  }
  ZTResult screenSharingRequestResponseEvent(bool value) override;
  ZTResult rebootRequestResponseEvent(bool value) override;
  ZTResult initAnnotationEvent(const ZTContainer& value) override;
  ZTResult closeEvent() override;
  ZTResult stopScreenSharingEvent() override;
  ZTResult pauseScreenSharingEvent() override;
  ZTResult resumeScreenSharingEvent() override;
  ZTResult startAnnotatingEvent(int32_t value) override;
  ZTResult stopAnnotatingEvent() override;
  ZTResult clearAnnotationsEvent() override;
  ZTResult requestChatEvent() override;
  ZTResult typeStatusChangedEvent(int32_t value) override;
  ZTResult requestFileTransferEvent(int32_t value) override;
  ZTResult appleQuitEvent() override;
};

// Lets templates that know just the interface type find its descriptor and proxy. It has to stand
// before the first use that would instantiate IpcBindingOf for this interface, hence its place
// ahead of UICustomerIpc, whose operations take this listener.
template <>
struct IpcBindingOf<IUICustomerListener> {
  using Desc = UICustomerListenerIpc;
  using Proxy = CUICustomerListenerIpcProxy;
};

struct UICustomerIpc {
  using Interface = IUICustomer;
  static constexpr const char16_t* kName = u"IUICustomer";
  static constexpr const char* kComName = "IUICustomerIpcAdapter";
  // {0A0163A6-A624-900D-27C1-FE820307ABC1}
  static constexpr pal::GUID kComIid = {0x0A0163A6, 0xA624, 0x900D, {0x27, 0xC1, 0xFE, 0x82, 0x03, 0x07, 0xAB, 0xC1}};
  // {324CE7F3-CA05-7C38-3466-EF8D62F20709}
  static constexpr pal::GUID kInterfaceId = {
      0x324CE7F3, 0xCA05, 0x7C38, {0x34, 0x66, 0xEF, 0x8D, 0x62, 0xF2, 0x07, 0x09}};
  static constexpr bool kIdentified = true;
  // customerServedOps joins the shared dispatch operations with the two given here. eRetain makes
  // the binding keep the listener after the call returns, and eRelease undoes that; without the
  // pair, the listener's lifetime would end with the registering call.
  static constexpr auto kOps =
      customerServedOps(ipcOp<&IUICustomer::registerListener>(u"registerListener", IpcKeep::eRetain),
                        ipcOp<&IUICustomer::unregisterListener>(u"unregisterListener", IpcKeep::eRelease));
};
TVQ_IPC_BINDING_EXTERN(UICustomerIpc);
extern template class CCustomerDispatchProxy<UICustomerIpc>;

using IUICustomerIpcAdapter = IpcComInterface<UICustomerIpc>;
using CUICustomerIpcAdapter = CIpcAdapter<UICustomerIpc>;

class CUICustomerIpcProxy final : public CCustomerDispatchProxy<UICustomerIpc> {
 public:
  static ZTResult createInstance(std::shared_ptr<IUICustomer>& out, pal::IUnknown* pointer) {
    return ipcCreateProxy<CUICustomerIpcProxy>(out, pointer);
  }
  ZTResult registerListener(const std::shared_ptr<IUICustomerListener>& l) override;
  ZTResult unregisterListener(const std::shared_ptr<IUICustomerListener>& l) override;
};

template <>
struct IpcBindingOf<IUICustomer> {
  using Desc = UICustomerIpc;
  using Proxy = CUICustomerIpcProxy;
};

TVQ_IPC_FACTORIES_EXTERN(UICustomerIpc, CUICustomerIpcProxy);
// The listener gets a marshaler but no factories: it has no kInterfaceId to be looked up by and
// reaches the other process as an argument of registerListener.
inline const bool gUICustomerListenerIpcMarshaler = ipcMarshalerFlag<UICustomerListenerIpc>();
inline const bool gUICustomerIpcMarshaler = ipcMarshalerFlag<UICustomerIpc>();
inline const RpcFactoryRegistration gUICustomerIpcFactories =
    ipcRegisterFactories<UICustomerIpc, CUICustomerIpcProxy>(u"UICustomer");
