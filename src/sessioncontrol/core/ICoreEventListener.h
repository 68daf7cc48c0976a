// ICoreEventListener: the one interface through which core events reach their listeners. Each
// listener gets its own copy of the event; the core ignores the answer beyond logging it.
#pragma once

#include "runtime/core/ZTResult.h"
#include "sessioncontrol/core/CCoreEvent.h"

class ICoreEventListener {
 public:
  virtual ~ICoreEventListener() = default;
  virtual ZTResult handleCoreEvent(const CCoreEvent& event) = 0;
};
