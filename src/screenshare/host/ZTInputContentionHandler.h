// ZTInputContentionHandler: the link of the host's input chain that decides who holds mouse and
// keyboard: one remote participant at a time, or the local user, whose own mouse and keyboard
// take control back (the local-movement test and monitor of ZTInputContentionLayerWin32). A
// remote participant takes control with its first event once the holder has been idle for more
// than a second; every change of holder sends one release-all down the chain first, so nothing
// stays pressed for the previous holder.
#pragma once

#include <functional>
#include <memory>

#include "capture/input/ZTInputContentionLayer.h"
#include "screenshare/host/ZTInputHandler.h"

class IZTInputContentionListener {
 public:
  virtual ~IZTInputContentionListener() = default;
  virtual bool canSelectController(int32_t participant) = 0;
  virtual void selectController(int32_t participant) = 0;
  virtual int32_t getLocalController() = 0;
  virtual void notifyLocalActivity() {}
};

class ZTInputContentionHandler : public ZTInputContentionLayerWin32, public ZTInputHandler {
 public:
  // The local user holds control at first. `clock` (milliseconds) defaults to the tick count.
  explicit ZTInputContentionHandler(IZTInputContentionListener* listener, std::function<uint32_t()> clock = nullptr);

  ZTResult handleInputEvent(const ZTInputEvent& event) override;
  void setNextHandler(const std::shared_ptr<ZTInputHandler>& next) override;

 protected:
  uint32_t tickCount() const override { return clock_(); }
  void reevaluateHolder_(uint32_t now) override;

 private:
  ZTResult changeController_(int32_t participant);

  IZTInputContentionListener* listener_;
  std::function<uint32_t()> clock_;
  std::shared_ptr<ZTInputHandler> next_;
};
