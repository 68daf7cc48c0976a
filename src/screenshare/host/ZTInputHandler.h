// ZTInputHandler: one link of an input chain; each handler passes what it does not take to the
// next one.
#pragma once

#include <memory>

#include "runtime/core/ZTResult.h"
#include "screenshare/host/ZTInputEvent.h"

class ZTInputHandler {
 public:
  virtual ~ZTInputHandler() = default;
  virtual ZTResult handleInputEvent(const ZTInputEvent& event) = 0;
  virtual void setNextHandler(const std::shared_ptr<ZTInputHandler>& next) = 0;
};
