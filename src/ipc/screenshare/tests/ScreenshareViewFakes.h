// The viewer's fakes for the binding tests: a recording viewer and a recording listener (see
// RecordingView), and the containers the viewer reports.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "ipc/core/IpcValue.h"
#include "ipc/screenshare/tests/ScreenshareFakes.h"
#include "screenshare/viewer/IView.h"

namespace sstest {

// A container as its XML text.
inline ZTString describe(const ZTContainer& c) {
  IpcBstr text;
  if (RpcComTranslators::toBstr(c, text.out()).isError()) return u"<unwritable>";
  return ZTString(text.get());
}

inline ZTString input(const ZTInputEvent& e) {
  return ZTString::formatFromString(u"{%d %u %u %u %d %d %d %d %u %u}", e._eventType, e.keyFlags, uint32_t{e.keyCode},
                                    e.mouseFlags, e.x, e.y, int32_t{e.wheelDelta}, e.participantId,
                                    uint32_t{e.annotationCommand}, uint32_t{e.annotationData});
}

// The display format and the mini-map the fake viewer reports: nested lists of records.
inline ZTContainer displayContainer() {
  ZTContainer c;
  c.setInt32(u"DisplayBPP", 32);
  c.setInt32(u"DisplaySizeX", 1920);
  c.setInt32(u"DisplaySizeY", 1080);
  return c;
}
inline ZTContainer minimapContainer() {
  std::vector<ZTContainer> rects;
  for (int32_t i = 0; i < 2; ++i) {
    ZTContainer r;
    r.setInt32(u"left", 1920 * i);
    r.setInt32(u"top", -i);
    r.setInt32(u"right", 1920 * (i + 1));
    r.setInt32(u"bottom", 1080);
    rects.push_back(r);
  }
  ZTContainer c;
  c.setContainerArray(u"displayRects", rects);
  return c;
}

class RecordingViewListener : public CRemotableObject<IViewListener>, public Recorder {
 public:
  ZTResult displayChangeEvent(const ZTContainer& display) override { return heard(u"displayChangeEvent", {describe(display)}); }
  ZTResult firstScreenReadyEvent() override { return heard(u"firstScreenReadyEvent", {}); }
  ZTResult newThumbnailEvent(int32_t epoch) override { return heard(u"newThumbnailEvent", {num(epoch)}); }
  ZTResult startScreenPlaybackEvent(int32_t presenterId) override { return heard(u"startScreenPlaybackEvent", {num(presenterId)}); }
  ZTResult stopScreenPlaybackEvent() override { return heard(u"stopScreenPlaybackEvent", {}); }
  ZTResult pauseScreenPlaybackEvent() override { return heard(u"pauseScreenPlaybackEvent", {}); }
  ZTResult resumeScreenPlaybackEvent() override { return heard(u"resumeScreenPlaybackEvent", {}); }
  ZTResult adjacentFocusStateEvent(const ZTContainer& state) override { return heard(u"adjacentFocusStateEvent", {describe(state)}); }
  ZTResult minimapParameterChangeEvent(const ZTContainer& parameters) override { return heard(u"minimapParameterChangeEvent", {describe(parameters)}); }
};

// Answers like RecordingHost (cursor type 1, scale mode 2, rotation 90, scale 1.5). getThumbnail
// of epoch 1 and getScreenCanvasImage give the small image, epoch 2 succeeds without one, others
// fail with 7005; transformDstToSrc moves the rectangle by 1 and fails with 7006, writing
// nothing, for a left of -1. It holds its listeners weakly and raises displayChangeEvent and
// minimapParameterChangeEvent on each registration.
class RecordingView : public CRemotableObject<IView>, public Recorder {
 public:
  ZTResult setChannelOffset(int32_t offset) override {
    return heard(u"setChannelOffset", {num(offset)});
  }
  ZTResult setRemoteCursorType(int32_t type) override {
    return heard(u"setRemoteCursorType", {num(type)});
  }
  ZTResult getRemoteCursorType(int32_t& type) override {
    type = 1;
    return heard(u"getRemoteCursorType", {});
  }
  ZTResult setScaleMode(int32_t mode) override {
    return heard(u"setScaleMode", {num(mode)});
  }
  ZTResult getScaleMode(int32_t& mode) override {
    mode = 2;
    return heard(u"getScaleMode", {});
  }
  ZTResult setRotation(int32_t rotation) override {
    return heard(u"setRotation", {num(rotation)});
  }
  ZTResult getRotation(int32_t& rotation) override {
    rotation = 90;
    return heard(u"getRotation", {});
  }
  ZTResult setScale(double scale) override {
    return heard(u"setScale", {ZTString::formatFromString(u"%g", scale)});
  }
  ZTResult getScale(double& scale) override {
    scale = 1.5;
    return heard(u"getScale", {});
  }
  ZTResult setDisplayRect(const ZTRect& rect) override {
    return heard(u"setDisplayRect", {sstest::rect(rect)});
  }
  ZTResult refreshDisplay() override {
    return heard(u"refreshDisplay", {});
  }
  ZTResult paintDirtyAreas() override {
    return heard(u"paintDirtyAreas", {});
  }
  ZTResult setDisplayContext(int32_t context) override {
    return heard(u"setDisplayContext", {num(context)});
  }
  ZTResult processInputEvent(const ZTInputEvent& event) override {
    return heard(u"processInputEvent", {input(event)});
  }
  ZTResult setLocalAnnotationMode(int32_t mode) override {
    return heard(u"setLocalAnnotationMode", {num(mode)});
  }
  ZTResult setThumbnailsEnabled(bool enabled) override {
    return heard(u"setThumbnailsEnabled", {flag(enabled)});
  }
  ZTResult setThumbnailMaxSize(int32_t size) override {
    return heard(u"setThumbnailMaxSize", {num(size)});
  }
  ZTResult setThumbnailHeight(int32_t height) override {
    return heard(u"setThumbnailHeight", {num(height)});
  }
  ZTResult setThumbnailMinUpdateInterval(int32_t interval) override {
    return heard(u"setThumbnailMinUpdateInterval", {num(interval)});
  }
  ZTResult resetTransformations() override {
    return heard(u"resetTransformations", {});
  }
  ZTResult setDimming(bool a, bool b) override {
    return heard(u"setDimming", {flag(a), flag(b)});
  }
  ZTResult setSession(const std::shared_ptr<comm::mcapi::IMSession>& session, int32_t participantId) override {
    return heard(u"setSession", {object(session), num(participantId)});
  }
  ZTResult startScreenPlayback(int32_t presenterId) override {
    return heard(u"startScreenPlayback", {num(presenterId)});
  }
  ZTResult stopScreenPlayback() override {
    return heard(u"stopScreenPlayback", {});
  }
  ZTResult pauseScreenPlayback() override {
    return heard(u"pauseScreenPlayback", {});
  }
  ZTResult resumeScreenPlayback() override {
    return heard(u"resumeScreenPlayback", {});
  }
  ZTResult startSendingInput() override {
    return heard(u"startSendingInput", {});
  }
  ZTResult stopSendingInput() override {
    return heard(u"stopSendingInput", {});
  }
  ZTResult pauseSendingInput() override {
    return heard(u"pauseSendingInput", {});
  }
  ZTResult resumeSendingInput() override {
    return heard(u"resumeSendingInput", {});
  }
  ZTResult setCanAnnotate(bool canAnnotate) override {
    return heard(u"setCanAnnotate", {flag(canAnnotate)});
  }
  ZTResult setUseFocusRect(bool use, bool constrain) override {
    return heard(u"setUseFocusRect", {flag(use), flag(constrain)});
  }
  ZTResult useFocusRect(int32_t index, bool use, bool constrain, bool refresh) override {
    return heard(u"useFocusRect", {num(index), flag(use), flag(constrain), flag(refresh)});
  }
  ZTResult enableAutoConstrainScrolling() override {
    return heard(u"enableAutoConstrainScrolling", {});
  }
  ZTResult setTranslation(int32_t x, int32_t y) override {
    return heard(u"setTranslation", {num(x), num(y)});
  }
  ZTResult scroll(int32_t dx, int32_t dy) override {
    return heard(u"scroll", {num(dx), num(dy)});
  }
  ZTResult getThumbnail(int32_t epoch, std::shared_ptr<ZTImage>& image) override {
    if (epoch == 1) image = smallPaletteImage();
    const ZTResult said = heard(u"getThumbnail", {num(epoch)});
    return epoch == 1 || epoch == 2 ? said : ZTResult(7005, u"no thumbnail %d", epoch);
  }
  ZTResult getScreenCanvasImage(std::shared_ptr<ZTImage>& image) override {
    image = smallPaletteImage();
    return heard(u"getScreenCanvasImage", {});
  }
  ZTResult transformDstToSrc(const ZTRect& dst, ZTRect& src) override {
    const ZTResult heardIt = heard(u"transformDstToSrc", {sstest::rect(dst)});
    if (dst.left == -1) return ZTResult(7006, u"no transform");
    src = dst;
    src.offset(1, 1);
    return heardIt;
  }
  ZTResult registerListener(const std::shared_ptr<IViewListener>& listener) override {
    if (!listener) return ZTError::ePreconditionFailed;
    {
      std::lock_guard<std::mutex> lock(listenersMutex_);
      listeners_.push_back(listener);
    }
    const ZTResult display = listener->displayChangeEvent(displayContainer());
    const ZTResult minimap = listener->minimapParameterChangeEvent(minimapContainer());
    return heard(u"registerListener", {object(listener), num(display.getCode()), num(minimap.getCode())});
  }
  ZTResult unregisterListener(const std::shared_ptr<IViewListener>& listener) override {
    std::lock_guard<std::mutex> lock(listenersMutex_);
    std::erase_if(listeners_, [&](const std::weak_ptr<IViewListener>& w) { return w.lock() == listener; });
    return ZTError::eNoError;
  }

 private:
  std::mutex listenersMutex_;
  std::vector<std::weak_ptr<IViewListener>> listeners_;
};

}  // namespace sstest
