// The viewer plug-in across processes. The viewer ("View") runs in the customer's user process;
// session control and the customer UI of other processes drive it through a CViewIpcProxy and
// register their listeners with it, which then hear its events on the RPC threads of their own
// processes. The viewer holds its listeners weakly: the adapter keeps each registered listener's
// proxy alive until it is unregistered (12502 for one never kept).
//
// A rectangle and an input event cross as their byte images, the scale as its 64 bits, images in
// the imaging byte form (ScreenshareIpcValues.h). transformDstToSrc hands back the rectangle the
// adapter held, zero when the viewer wrote none, whatever the viewer answered; an image that the
// viewer answers with success but without pixels becomes 12504.
#pragma once

#include <memory>

#include "ipc/core/IpcBinding.h"
#include "ipc/screenshare/ScreenshareIpcValues.h"
#include "ipc/session/mcast/MSessionIpc.h"
#include "screenshare/viewer/IView.h"

struct ViewListenerIpc {
  using Interface = IViewListener;
  static constexpr const char16_t* kName = u"IViewListener";
  static constexpr const char* kComName = "IViewListenerIpcAdapter";
  // {5F0C2A36-7B44-4C19-8E2D-3A6B9C1D0E52}
  static constexpr pal::GUID kComIid = {0x5F0C2A36, 0x7B44, 0x4C19, {0x8E, 0x2D, 0x3A, 0x6B, 0x9C, 0x1D, 0x0E, 0x52}};
  static constexpr bool kIdentified = true;
  static constexpr bool kListener = true;
  static constexpr auto kOps = std::make_tuple(
      ipcOp<&Interface::displayChangeEvent>(u"displayChangeEvent"),
      ipcOp<&Interface::firstScreenReadyEvent>(u"firstScreenReadyEvent"),
      ipcOp<&Interface::newThumbnailEvent>(u"newThumbnailEvent"),
      ipcOp<&Interface::startScreenPlaybackEvent>(u"startScreenPlaybackEvent"),
      ipcOp<&Interface::stopScreenPlaybackEvent>(u"stopScreenPlaybackEvent"),
      ipcOp<&Interface::pauseScreenPlaybackEvent>(u"pauseScreenPlaybackEvent"),
      ipcOp<&Interface::resumeScreenPlaybackEvent>(u"resumeScreenPlaybackEvent"),
      ipcOp<&Interface::adjacentFocusStateEvent>(u"adjacentFocusStateEvent"),
      ipcOp<&Interface::minimapParameterChangeEvent>(u"minimapParameterChangeEvent"));
};
TVQ_IPC_BINDING_EXTERN(ViewListenerIpc);

using IViewListenerIpcAdapter = IpcComInterface<ViewListenerIpc>;
using CViewListenerIpcAdapter = CIpcAdapter<ViewListenerIpc>;

class CViewListenerIpcProxy final : public CIpcListenerProxy<ViewListenerIpc> {
 public:
  static ZTResult createInstance(std::shared_ptr<IViewListener>& out, pal::IUnknown* pointer) {
    return ipcCreateProxy<CViewListenerIpcProxy>(out, pointer);
  }
  ZTResult displayChangeEvent(const ZTContainer& display) override;
  ZTResult firstScreenReadyEvent() override;
  ZTResult newThumbnailEvent(int32_t epoch) override;
  ZTResult startScreenPlaybackEvent(int32_t presenterId) override;
  ZTResult stopScreenPlaybackEvent() override;
  ZTResult pauseScreenPlaybackEvent() override;
  ZTResult resumeScreenPlaybackEvent() override;
  ZTResult adjacentFocusStateEvent(const ZTContainer& state) override;
  ZTResult minimapParameterChangeEvent(const ZTContainer& parameters) override;
};

template <>
struct IpcBindingOf<IViewListener> {
  using Desc = ViewListenerIpc;
  using Proxy = CViewListenerIpcProxy;
};

struct ViewIpc {
  using Interface = IView;
  static constexpr const char16_t* kName = u"IView";
  static constexpr const char* kComName = "IViewIpcAdapter";
  // {5F0C2A37-7B44-4C19-8E2D-3A6B9C1D0E52}
  static constexpr pal::GUID kComIid = {0x5F0C2A37, 0x7B44, 0x4C19, {0x8E, 0x2D, 0x3A, 0x6B, 0x9C, 0x1D, 0x0E, 0x52}};
  static constexpr pal::GUID kInterfaceId = kViewInterfaceId;
  static constexpr bool kIdentified = true;
  static constexpr auto kOps = std::make_tuple(
      ipcOp<&Interface::setChannelOffset>(u"setChannelOffset"),
      ipcOp<&Interface::setRemoteCursorType>(u"setRemoteCursorType"),
      ipcOp<&Interface::getRemoteCursorType>(u"getRemoteCursorType"),
      ipcOp<&Interface::setScaleMode>(u"setScaleMode"),
      ipcOp<&Interface::getScaleMode>(u"getScaleMode"),
      ipcOp<&Interface::setRotation>(u"setRotation"),
      ipcOp<&Interface::getRotation>(u"getRotation"),
      ipcOp<&Interface::setScale>(u"setScale"),
      ipcOp<&Interface::getScale>(u"getScale"),
      ipcOp<&Interface::setDisplayRect>(u"setDisplayRect"),
      ipcOp<&Interface::refreshDisplay>(u"refreshDisplay"),
      ipcOp<&Interface::paintDirtyAreas>(u"paintDirtyAreas"),
      ipcOp<&Interface::setDisplayContext>(u"setDisplayContext"),
      ipcOp<&Interface::processInputEvent>(u"processInputEvent"),
      ipcOp<&Interface::setLocalAnnotationMode>(u"setLocalAnnotationMode"),
      ipcOp<&Interface::setThumbnailsEnabled>(u"setThumbnailsEnabled"),
      ipcOp<&Interface::setThumbnailMaxSize>(u"setThumbnailMaxSize"),
      ipcOp<&Interface::setThumbnailHeight>(u"setThumbnailHeight"),
      ipcOp<&Interface::setThumbnailMinUpdateInterval>(u"setThumbnailMinUpdateInterval"),
      ipcOp<&Interface::getThumbnail>(u"getThumbnail"),
      ipcOp<&Interface::getScreenCanvasImage>(u"getScreenCanvasImage"),
      ipcOp<&Interface::resetTransformations>(u"resetTransformations"),
      ipcOp<&Interface::setDimming>(u"setDimming"),
      ipcOp<&Interface::setSession>(u"setSession"),
      ipcOp<&Interface::startScreenPlayback>(u"startScreenPlayback"),
      ipcOp<&Interface::stopScreenPlayback>(u"stopScreenPlayback"),
      ipcOp<&Interface::pauseScreenPlayback>(u"pauseScreenPlayback"),
      ipcOp<&Interface::resumeScreenPlayback>(u"resumeScreenPlayback"),
      ipcOp<&Interface::startSendingInput>(u"startSendingInput"),
      ipcOp<&Interface::stopSendingInput>(u"stopSendingInput"),
      ipcOp<&Interface::pauseSendingInput>(u"pauseSendingInput"),
      ipcOp<&Interface::resumeSendingInput>(u"resumeSendingInput"),
      ipcOp<&Interface::setCanAnnotate>(u"setCanAnnotate"),
      ipcOp<&Interface::setUseFocusRect>(u"setUseFocusRect"),
      ipcOp<&Interface::useFocusRect>(u"useFocusRect"),
      ipcOp<&Interface::transformDstToSrc>(u"transformDstToSrc"),
      ipcOp<&Interface::enableAutoConstrainScrolling>(u"enableAutoConstrainScrolling"),
      ipcOp<&Interface::setTranslation>(u"setTranslation"),
      ipcOp<&Interface::scroll>(u"scroll"),
      ipcOp<&Interface::registerListener>(u"registerListener", IpcKeep::eRetain),
      ipcOp<&Interface::unregisterListener>(u"unregisterListener", IpcKeep::eRelease));
};
TVQ_IPC_BINDING_EXTERN(ViewIpc);

using IViewIpcAdapter = IpcComInterface<ViewIpc>;
using CViewIpcAdapter = CIpcAdapter<ViewIpc>;

class CViewIpcProxy final : public CIpcProxy<ViewIpc> {
 public:
  static ZTResult createInstance(std::shared_ptr<IView>& out, pal::IUnknown* pointer) {
    return ipcCreateProxy<CViewIpcProxy>(out, pointer);
  }
  ZTResult setChannelOffset(int32_t offset) override;
  ZTResult setRemoteCursorType(int32_t type) override;
  ZTResult getRemoteCursorType(int32_t& type) override;
  ZTResult setScaleMode(int32_t mode) override;
  ZTResult getScaleMode(int32_t& mode) override;
  ZTResult setRotation(int32_t rotation) override;
  ZTResult getRotation(int32_t& rotation) override;
  ZTResult setScale(double scale) override;
  ZTResult getScale(double& scale) override;
  ZTResult setDisplayRect(const ZTRect& rect) override;
  ZTResult refreshDisplay() override;
  ZTResult paintDirtyAreas() override;
  ZTResult setDisplayContext(int32_t context) override;
  ZTResult processInputEvent(const ZTInputEvent& event) override;
  ZTResult setLocalAnnotationMode(int32_t mode) override;
  ZTResult setThumbnailsEnabled(bool enabled) override;
  ZTResult setThumbnailMaxSize(int32_t size) override;
  ZTResult setThumbnailHeight(int32_t height) override;
  ZTResult setThumbnailMinUpdateInterval(int32_t interval) override;
  ZTResult getThumbnail(int32_t epoch, std::shared_ptr<ZTImage>& image) override;
  ZTResult getScreenCanvasImage(std::shared_ptr<ZTImage>& image) override;
  ZTResult resetTransformations() override;
  ZTResult setDimming(bool a, bool b) override;
  ZTResult setSession(const std::shared_ptr<comm::mcapi::IMSession>& session, int32_t participantId) override;
  ZTResult startScreenPlayback(int32_t presenterId) override;
  ZTResult stopScreenPlayback() override;
  ZTResult pauseScreenPlayback() override;
  ZTResult resumeScreenPlayback() override;
  ZTResult startSendingInput() override;
  ZTResult stopSendingInput() override;
  ZTResult pauseSendingInput() override;
  ZTResult resumeSendingInput() override;
  ZTResult setCanAnnotate(bool canAnnotate) override;
  ZTResult setUseFocusRect(bool use, bool constrain) override;
  ZTResult useFocusRect(int32_t index, bool use, bool constrain, bool refresh) override;
  ZTResult transformDstToSrc(const ZTRect& dst, ZTRect& src) override;
  ZTResult enableAutoConstrainScrolling() override;
  ZTResult setTranslation(int32_t x, int32_t y) override;
  ZTResult scroll(int32_t dx, int32_t dy) override;
  ZTResult registerListener(const std::shared_ptr<IViewListener>& listener) override;
  ZTResult unregisterListener(const std::shared_ptr<IViewListener>& listener) override;
};

template <>
struct IpcBindingOf<IView> {
  using Desc = ViewIpc;
  using Proxy = CViewIpcProxy;
};
TVQ_IPC_FACTORIES_EXTERN(ViewIpc, CViewIpcProxy);

inline const bool gViewListenerIpcMarshaler = ipcMarshalerFlag<ViewListenerIpc>();
inline const bool gViewIpcMarshaler = ipcMarshalerFlag<ViewIpc>();
inline const RpcFactoryRegistration gViewIpcFactories = ipcRegisterFactories<ViewIpc, CViewIpcProxy>(kViewPluginName);
