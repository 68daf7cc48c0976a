// ZTInputPlaybackRect: the head of the host's input chain. Viewers send mouse positions relative
// to the shared rectangle; this handler moves them onto the desktop by the rectangle's left and
// top and passes every event on.
#pragma once

#include <memory>

#include "capture/image/ZTGeometry.h"
#include "runtime/sync/ZTMutex.h"
#include "screenshare/host/ZTInputHandler.h"

class ZTInputPlaybackRect : public ZTInputHandler {
 public:
  ZTResult handleInputEvent(const ZTInputEvent& event) override;
  void setNextHandler(const std::shared_ptr<ZTInputHandler>& next) override { next_ = next; }
  void setRect(const ZTRect& rect);
  ZTRect rect();

 private:
  ZTMutex lock_{u"ZTInputPlaybackRect"};
  ZTRect rect_;
  std::shared_ptr<ZTInputHandler> next_;
};
