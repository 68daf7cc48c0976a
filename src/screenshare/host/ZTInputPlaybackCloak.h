// ZTInputPlaybackCloak: keeps remote clicks and pointer moves out of cloaked areas of the screen
// and can block remote keyboard input. Inside a cloak no new button goes down and the pointer does
// not move: only releases of buttons pressed outside pass, at the last point outside every cloak.
// Used on the host's dispatcher thread only.
#pragma once

#include <memory>

#include "capture/cloak/ZTCloakingDevice.h"
#include "screenshare/host/ZTInputHandler.h"

class ZTInputPlaybackCloak : public ZTInputHandler {
 public:
  ZTResult handleInputEvent(const ZTInputEvent& event) override;
  void setNextHandler(const std::shared_ptr<ZTInputHandler>& next) override { next_ = next; }
  void setCloakingDevice(const std::shared_ptr<ZTCloakingDevice>& device) { device_ = device; }
  void setBlockKeyboard(bool on) { blockKeyboard_ = on; }

 private:
  ZTResult pass(const ZTInputEvent& event);

  std::shared_ptr<ZTCloakingDevice> device_;
  std::shared_ptr<ZTInputHandler> next_;
  bool blockKeyboard_ = false;
  // Kept per filter (one per host), not per process: two hosts must not share a pointer state.
  uint32_t lastFlags_ = 0;
  int32_t lastX_ = 0, lastY_ = 0;
};
