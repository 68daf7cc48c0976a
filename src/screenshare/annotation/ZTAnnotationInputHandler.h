// ZTAnnotationInputHandler: the viewer's annotation link of its input chain. While local
// annotation mode is on (a tool number other than 0) and the participant may annotate, each
// left-button drag becomes an annotation start command (16, with the tool), the drag's mouse
// events marked with 0x80, and a stop command (17) when the button goes up. Other input passes.
// It is the viewer plug-in's annotation link.
//
// Threads: events come on the viewer's input thread; the mode and the flag are set from the
// plug-in's calling threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "screenshare/viewer/ViewInputHandlers.h"

class ZTAnnotationInputHandler : public IViewAnnotationHandler {
 public:
  ZTResult handleInputEvent(const ZTInputEvent& event) override;
  void setNextHandler(const std::shared_ptr<ZTInputHandler>& next) override { next_ = next; }
  // False also ends a drag in progress and local annotation mode.
  void setCanAnnotate(bool on) override;
  bool canAnnotate() const override { return canAnnotate_; }
  // 0 ends local annotation mode.
  void setLocalAnnotationMode(int32_t tool) override;
  int32_t localAnnotationMode() const override { return tool_; }

  bool annotating() const { return annotating_; }
  bool hasAnnotated() const { return hasAnnotated_; }
  int32_t localTool() const { return tool_; }

 private:
  std::atomic<bool> canAnnotate_{false};
  std::atomic<bool> annotating_{false};
  std::atomic<uint8_t> tool_{0};
  std::atomic<bool> hasAnnotated_{false};
  std::shared_ptr<ZTInputHandler> next_;
};
