// The viewer plug-in "View" as its callers drive it (the customer UI and session control, in this
// process or through a binding), and the events it raises to the objects that watch it. The
// operations keep the order in which the binding numbers them. Every operation that needs the
// display stack answers 2021 until setSession has built it.
#pragma once

#include <cstdint>
#include <memory>

#include "capture/image/ZTGeometry.h"
#include "capture/image/ZTImage.h"
#include "pal/base/PalTypes.h"
#include "processes/rpc/IRemotable.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTResult.h"
#include "screenshare/host/ZTInputEvent.h"
#include "session/mcapi/IMSession.h"

// {B58194CD-E38D-B411-D0BD-D330ADFF686B}: the id under which the viewer plug-in answers IView.
inline constexpr pal::GUID kViewInterfaceId = {0xB58194CD, 0xE38D, 0xB411, {0xD0, 0xBD, 0xD3, 0x30, 0xAD, 0xFF, 0x68, 0x6B}};
inline constexpr const char16_t* kViewPluginName = u"View";

class IViewListener : public IIdentifiedRemotable {
 public:
  // int32 "DisplayBPP", "DisplaySizeX", "DisplaySizeY".
  virtual ZTResult displayChangeEvent(const ZTContainer& display) = 0;
  virtual ZTResult firstScreenReadyEvent() = 0;
  // The epoch that getThumbnail then takes.
  virtual ZTResult newThumbnailEvent(int32_t epoch) = 0;
  virtual ZTResult startScreenPlaybackEvent(int32_t presenterId) = 0;
  virtual ZTResult stopScreenPlaybackEvent() = 0;
  virtual ZTResult pauseScreenPlaybackEvent() = 0;
  virtual ZTResult resumeScreenPlaybackEvent() = 0;
  // Lists "Left", "Above", "Right", "Below" of {int32 "focus", bool "activity", bool "dominant"}.
  virtual ZTResult adjacentFocusStateEvent(const ZTContainer& state) = 0;
  // List "displayRects" of {int32 "left", "top", "right", "bottom"}, in the presenter's order.
  virtual ZTResult minimapParameterChangeEvent(const ZTContainer& parameters) = 0;
};

class IView : public IIdentifiedRemotable {
 public:
  virtual ZTResult setChannelOffset(int32_t offset) = 0;
  virtual ZTResult setRemoteCursorType(int32_t type) = 0;
  virtual ZTResult getRemoteCursorType(int32_t& type) = 0;
  virtual ZTResult setScaleMode(int32_t mode) = 0;
  virtual ZTResult getScaleMode(int32_t& mode) = 0;
  virtual ZTResult setRotation(int32_t rotation) = 0;
  virtual ZTResult getRotation(int32_t& rotation) = 0;
  virtual ZTResult setScale(double scale) = 0;
  virtual ZTResult getScale(double& scale) = 0;
  virtual ZTResult setDisplayRect(const ZTRect& rect) = 0;
  virtual ZTResult refreshDisplay() = 0;
  virtual ZTResult paintDirtyAreas() = 0;
  // The canvas window.
  virtual ZTResult setDisplayContext(int32_t context) = 0;
  // Mouse coordinates are the window's; the viewer makes them relative to its display rectangle.
  virtual ZTResult processInputEvent(const ZTInputEvent& event) = 0;
  virtual ZTResult setLocalAnnotationMode(int32_t mode) = 0;
  virtual ZTResult setThumbnailsEnabled(bool enabled) = 0;
  virtual ZTResult setThumbnailMaxSize(int32_t size) = 0;
  virtual ZTResult setThumbnailHeight(int32_t height) = 0;
  virtual ZTResult setThumbnailMinUpdateInterval(int32_t interval) = 0;
  virtual ZTResult getThumbnail(int32_t epoch, std::shared_ptr<ZTImage>& image) = 0;
  virtual ZTResult getScreenCanvasImage(std::shared_ptr<ZTImage>& image) = 0;
  virtual ZTResult resetTransformations() = 0;
  virtual ZTResult setDimming(bool a, bool b) = 0;
  virtual ZTResult setSession(const std::shared_ptr<comm::mcapi::IMSession>& session, int32_t participantId) = 0;
  virtual ZTResult startScreenPlayback(int32_t presenterId) = 0;
  virtual ZTResult stopScreenPlayback() = 0;
  virtual ZTResult pauseScreenPlayback() = 0;
  virtual ZTResult resumeScreenPlayback() = 0;
  virtual ZTResult startSendingInput() = 0;
  virtual ZTResult stopSendingInput() = 0;
  virtual ZTResult pauseSendingInput() = 0;
  virtual ZTResult resumeSendingInput() = 0;
  virtual ZTResult setCanAnnotate(bool canAnnotate) = 0;
  virtual ZTResult setUseFocusRect(bool use, bool constrain) = 0;
  virtual ZTResult useFocusRect(int32_t index, bool use, bool constrain, bool refresh) = 0;
  virtual ZTResult transformDstToSrc(const ZTRect& dst, ZTRect& src) = 0;
  virtual ZTResult enableAutoConstrainScrolling() = 0;
  virtual ZTResult setTranslation(int32_t x, int32_t y) = 0;
  virtual ZTResult scroll(int32_t dx, int32_t dy) = 0;
  // The viewer holds its listeners weakly: whoever registers one keeps it alive.
  virtual ZTResult registerListener(const std::shared_ptr<IViewListener>& listener) = 0;
  virtual ZTResult unregisterListener(const std::shared_ptr<IViewListener>& listener) = 0;
};
