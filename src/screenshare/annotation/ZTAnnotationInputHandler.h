// ZTAnnotationInputHandler: the viewer's annotation link of its input chain. While local
// annotation mode is on (a tool number other than 0) and the participant may annotate, each
// left-button drag becomes an annotation start command (16, with the tool), the drag's mouse
// events marked with 0x80, and a stop command (17) when the button goes up. Other input passes.
#pragma once

#include <cstdint>
#include <memory>

#include "screenshare/host/ZTInputHandler.h"

class ZTAnnotationInputHandler : public ZTInputHandler {
 public:
  ZTResult handleInputEvent(const ZTInputEvent& event) override;
  void setNextHandler(const std::shared_ptr<ZTInputHandler>& next) override { next_ = next; }
  // False also ends a drag in progress and local annotation mode.
  void setCanAnnotate(bool on);
  // 0 ends local annotation mode.
  void setLocalAnnotationMode(int32_t tool);

  bool annotating() const { return annotating_; }
  bool hasAnnotated() const { return hasAnnotated_; }
  int32_t localTool() const { return tool_; }

 private:
  bool canAnnotate_ = false;
  bool annotating_ = false;
  uint8_t tool_ = 0;
  bool hasAnnotated_ = false;
  std::shared_ptr<ZTInputHandler> next_;
};
