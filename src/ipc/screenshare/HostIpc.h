// The screen-sharing host across processes. The host plug-in ("Host") is the one plug-in of the
// host process; session control drives it through a CHostIpcProxy and registers its listener with
// it, which then hears the host's events on the RPC threads of session control's process.
//
// A rectangle by value crosses as its four coordinates, the thumbnail size, a cloak list and an
// image as their byte images (ScreenshareIpcValues.h); a thumbnail that the host answers with
// success but no image becomes 12504, so a caller never sees a success without one. The logon
// texts cross in wiped BSTRs and arrive as secure strings; the binding logs no argument. A host
// adapter keeps each registered listener's proxy alive until it is unregistered (12502 for one
// never kept).
#pragma once

#include <memory>

#include "ipc/core/IpcBinding.h"
#include "ipc/screenshare/ScreenshareIpcValues.h"
#include "ipc/session/mcast/MSessionIpc.h"
#include "screenshare/host/IHost.h"

struct HostListenerIpc {
  using Interface = IHostListener;
  static constexpr const char16_t* kName = u"IHostListener";
  static constexpr const char* kComName = "IHostListenerIpcAdapter";
  // {5F0C2A34-7B44-4C19-8E2D-3A6B9C1D0E52}
  static constexpr pal::GUID kComIid = {0x5F0C2A34, 0x7B44, 0x4C19, {0x8E, 0x2D, 0x3A, 0x6B, 0x9C, 0x1D, 0x0E, 0x52}};
  static constexpr bool kIdentified = true;
  static constexpr bool kListener = true;
  static constexpr auto kOps = std::make_tuple(
      ipcOp<&Interface::selectControllerEvent>(u"selectControllerEvent"),
      ipcOp<&Interface::inactivityTimeoutEvent>(u"inactivityTimeoutEvent"),
      ipcOp<&Interface::desktopActivatedEvent>(u"desktopActivatedEvent"),
      ipcOp<&Interface::credentialProviderStatusEvent>(u"credentialProviderStatusEvent"),
      ipcOp<&Interface::annotationRightClickEvent>(u"annotationRightClickEvent"),
      ipcOp<&Interface::annotationEscapePressedEvent>(u"annotationEscapePressedEvent"),
      ipcOp<&Interface::requestToTestScreenRectForIntruderEvent>(u"requestToTestScreenRectForIntruderEvent"),
      ipcOp<&Interface::startScreenCaptureEvent>(u"startScreenCaptureEvent"),
      ipcOp<&Interface::stopScreenCaptureEvent>(u"stopScreenCaptureEvent"),
      ipcOp<&Interface::pauseScreenCaptureEvent>(u"pauseScreenCaptureEvent"),
      ipcOp<&Interface::resumeScreenCaptureEvent>(u"resumeScreenCaptureEvent"));
};
TVQ_IPC_BINDING_EXTERN(HostListenerIpc);

using IHostListenerIpcAdapter = IpcComInterface<HostListenerIpc>;
using CHostListenerIpcAdapter = CIpcAdapter<HostListenerIpc>;

class CHostListenerIpcProxy final : public CIpcListenerProxy<HostListenerIpc> {
 public:
  static ZTResult createInstance(std::shared_ptr<IHostListener>& out, pal::IUnknown* pointer) {
    return ipcCreateProxy<CHostListenerIpcProxy>(out, pointer);
  }
  ZTResult selectControllerEvent(int32_t participantId) override;
  ZTResult inactivityTimeoutEvent(int32_t value) override;
  ZTResult desktopActivatedEvent(int32_t state) override;
  ZTResult credentialProviderStatusEvent(int32_t state) override;
  ZTResult annotationRightClickEvent() override;
  ZTResult annotationEscapePressedEvent() override;
  ZTResult requestToTestScreenRectForIntruderEvent() override;
  ZTResult startScreenCaptureEvent() override;
  ZTResult stopScreenCaptureEvent() override;
  ZTResult pauseScreenCaptureEvent() override;
  ZTResult resumeScreenCaptureEvent() override;
};

template <>
struct IpcBindingOf<IHostListener> {
  using Desc = HostListenerIpc;
  using Proxy = CHostListenerIpcProxy;
};

struct HostIpc {
  using Interface = IHost;
  static constexpr const char16_t* kName = u"IHost";
  static constexpr const char* kComName = "IHostIpcAdapter";
  // {5F0C2A35-7B44-4C19-8E2D-3A6B9C1D0E52}
  static constexpr pal::GUID kComIid = {0x5F0C2A35, 0x7B44, 0x4C19, {0x8E, 0x2D, 0x3A, 0x6B, 0x9C, 0x1D, 0x0E, 0x52}};
  static constexpr pal::GUID kInterfaceId = kHostInterfaceId;
  static constexpr bool kIdentified = true;
  static constexpr auto kOps = std::make_tuple(
      ipcOp<&Interface::setChannelOffset>(u"setChannelOffset"),
      ipcOp<&Interface::setCaptureRect>(u"setCaptureRect"),
      ipcOp<&Interface::getCaptureRect>(u"getCaptureRect"),
      ipcOp<&Interface::getCompressionMode>(u"getCompressionMode"),
      ipcOp<&Interface::getCaptureLocalCursor>(u"getCaptureLocalCursor"),
      ipcOp<&Interface::getCaptureTransparency>(u"getCaptureTransparency"),
      ipcOp<&Interface::setCacheTiles>(u"setCacheTiles"),
      ipcOp<&Interface::getCacheTiles>(u"getCacheTiles"),
      ipcOp<&Interface::setBlockRemoteKeyInput>(u"setBlockRemoteKeyInput"),
      ipcOp<&Interface::addCloakInfo>(u"addCloakInfo"),
      ipcOp<&Interface::updateCloakInfo>(u"updateCloakInfo"),
      ipcOp<&Interface::removeCloakInfo>(u"removeCloakInfo"),
      ipcOp<&Interface::enableCloak>(u"enableCloak"),
      ipcOp<&Interface::disableCloak>(u"disableCloak"),
      ipcOp<&Interface::moveCloak>(u"moveCloak"),
      ipcOp<&Interface::setLocalAnnotationTool>(u"setLocalAnnotationTool"),
      ipcOp<&Interface::eraseAnnotations>(u"eraseAnnotations"),
      ipcOp<&Interface::restoreAnnotations>(u"restoreAnnotations"),
      ipcOp<&Interface::initLocalAnnotator>(u"initLocalAnnotator"),
      ipcOp<&Interface::alwaysAskBeforeSendingScreenUpdates>(u"alwaysAskBeforeSendingScreenUpdates"),
      ipcOp<&Interface::sendReplyToRequestToTestScreenRectForIntruder>(u"sendReplyToRequestToTestScreenRectForIntruder"),
      ipcOp<&Interface::setSession>(u"setSession"),
      ipcOp<&Interface::startScreenCapture>(u"startScreenCapture"),
      ipcOp<&Interface::stopScreenCapture>(u"stopScreenCapture"),
      ipcOp<&Interface::pauseScreenCapture>(u"pauseScreenCapture"),
      ipcOp<&Interface::resumeScreenCapture>(u"resumeScreenCapture"),
      ipcOp<&Interface::setCompressionMode>(u"setCompressionMode"),
      ipcOp<&Interface::setCaptureLocalCursor>(u"setCaptureLocalCursor"),
      ipcOp<&Interface::setCaptureTransparency>(u"setCaptureTransparency"),
      ipcOp<&Interface::sendCtrlAltDel>(u"sendCtrlAltDel"),
      ipcOp<&Interface::addInputter>(u"addInputter"),
      ipcOp<&Interface::removeInputter>(u"removeInputter"),
      ipcOp<&Interface::addAnnotator>(u"addAnnotator"),
      ipcOp<&Interface::removeAnnotator>(u"removeAnnotator"),
      ipcOp<&Interface::setUseThumbnailCache>(u"setUseThumbnailCache"),
      ipcOp<&Interface::setThumbnailMaxSize>(u"setThumbnailMaxSize"),
      ipcOp<&Interface::setThumbnailSize>(u"setThumbnailSize"),
      ipcOp<&Interface::setThumbnailMinUpdateInterval>(u"setThumbnailMinUpdateInterval"),
      ipcOp<&Interface::getThumbnail>(u"getThumbnail"),
      ipcOp<&Interface::drawThumbnail>(u"drawThumbnail"),
      ipcOp<&Interface::purgeThumbnails>(u"purgeThumbnails"),
      ipcOp<&Interface::getMostRecentThumbnailEpochID>(u"getMostRecentThumbnailEpochID"),
      ipcOp<&Interface::setInactivityTimeout>(u"setInactivityTimeout"),
      ipcOp<&Interface::getInactivityTimeout>(u"getInactivityTimeout"),
      ipcOp<&Interface::logonUser>(u"logonUser"),
      ipcOp<&Interface::registerListener>(u"registerListener", IpcKeep::eRetain),
      ipcOp<&Interface::unregisterListener>(u"unregisterListener", IpcKeep::eRelease),
      ipcOp<&Interface::setMouseDistanceThreshold>(u"setMouseDistanceThreshold"));
};
TVQ_IPC_BINDING_EXTERN(HostIpc);

using IHostIpcAdapter = IpcComInterface<HostIpc>;
using CHostIpcAdapter = CIpcAdapter<HostIpc>;

class CHostIpcProxy final : public CIpcProxy<HostIpc> {
 public:
  static ZTResult createInstance(std::shared_ptr<IHost>& out, pal::IUnknown* pointer) {
    return ipcCreateProxy<CHostIpcProxy>(out, pointer);
  }
  ZTResult setChannelOffset(int32_t offset, int32_t participantId) override;
  ZTResult setCaptureRect(ZTRect rect) override;
  ZTResult getCaptureRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) override;
  ZTResult getCompressionMode(int32_t& mode) override;
  ZTResult getCaptureLocalCursor(bool& on) override;
  ZTResult getCaptureTransparency(bool& on) override;
  ZTResult setCacheTiles(bool on) override;
  ZTResult getCacheTiles(bool& on) override;
  ZTResult setBlockRemoteKeyInput(bool on) override;
  ZTResult addCloakInfo(const ZTCloakList& records, int32_t& cloakId) override;
  ZTResult updateCloakInfo(int32_t cloakId, const ZTCloakList& records) override;
  ZTResult removeCloakInfo(int32_t cloakId) override;
  ZTResult enableCloak(int32_t cloakId) override;
  ZTResult disableCloak(int32_t cloakId) override;
  ZTResult moveCloak(int32_t cloakId, int32_t dx, int32_t dy) override;
  ZTResult setLocalAnnotationTool(int32_t tool) override;
  ZTResult eraseAnnotations(int32_t participantId) override;
  ZTResult restoreAnnotations() override;
  ZTResult initLocalAnnotator(int32_t participantId, int32_t colour, const ZTString& name, int32_t window) override;
  ZTResult alwaysAskBeforeSendingScreenUpdates(bool on) override;
  ZTResult sendReplyToRequestToTestScreenRectForIntruder(int32_t value, bool intruder) override;
  ZTResult setSession(const std::shared_ptr<comm::mcapi::IMSession>& session, int32_t participantId) override;
  ZTResult startScreenCapture() override;
  ZTResult stopScreenCapture() override;
  ZTResult pauseScreenCapture() override;
  ZTResult resumeScreenCapture() override;
  ZTResult setCompressionMode(int32_t mode) override;
  ZTResult setCaptureLocalCursor(bool on) override;
  ZTResult setCaptureTransparency(bool on) override;
  ZTResult sendCtrlAltDel() override;
  ZTResult addInputter(int32_t participantId) override;
  ZTResult removeInputter(int32_t participantId) override;
  ZTResult addAnnotator(int32_t participantId, int32_t colour, const ZTString& name) override;
  ZTResult removeAnnotator(int32_t participantId) override;
  ZTResult setUseThumbnailCache(bool on) override;
  ZTResult setThumbnailMaxSize(int32_t size) override;
  ZTResult setThumbnailSize(const ZTSize& size, uint32_t colour) override;
  ZTResult setThumbnailMinUpdateInterval(int32_t ms) override;
  ZTResult getThumbnail(int32_t epoch, std::shared_ptr<ZTImage>& image) override;
  ZTResult drawThumbnail(int32_t window, int32_t epoch, ZTRect rect) override;
  ZTResult purgeThumbnails(int32_t epoch) override;
  ZTResult getMostRecentThumbnailEpochID(int32_t& epoch) override;
  ZTResult setInactivityTimeout(int32_t seconds) override;
  ZTResult getInactivityTimeout(int32_t& seconds) override;
  ZTResult logonUser(const ZTString& user, const ZTString& domain, const ZTString& password) override;
  ZTResult registerListener(const std::shared_ptr<IHostListener>& listener) override;
  ZTResult unregisterListener(const std::shared_ptr<IHostListener>& listener) override;
  ZTResult setMouseDistanceThreshold(int32_t pixels) override;
};

template <>
struct IpcBindingOf<IHost> {
  using Desc = HostIpc;
  using Proxy = CHostIpcProxy;
};
TVQ_IPC_FACTORIES_EXTERN(HostIpc, CHostIpcProxy);

inline const bool gHostListenerIpcMarshaler = ipcMarshalerFlag<HostListenerIpc>();
inline const bool gHostIpcMarshaler = ipcMarshalerFlag<HostIpc>();
inline const RpcFactoryRegistration gHostIpcFactories =
    ipcRegisterFactories<HostIpc, CHostIpcProxy>(kHostPluginInterfaceName);
