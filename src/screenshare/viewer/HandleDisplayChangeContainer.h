// HandleDisplayChangeContainer: the record with which the viewer reports a display change to its
// listeners: depth, width and height of the presenter's display.
#pragma once

#include <cstdint>

#include "runtime/containers/ZTContainer.h"

class HandleDisplayChangeContainer : public ZTContainer {
 public:
  // A member that is missing or of another type is logged and read as 0.
  int32_t getDisplayBPP() const { return get(u"DisplayBPP"); }
  int32_t getDisplaySizeX() const { return get(u"DisplaySizeX"); }
  int32_t getDisplaySizeY() const { return get(u"DisplaySizeY"); }
  ZTResult setDisplayBPP(int32_t value) { return setInt32(u"DisplayBPP", value); }
  ZTResult setDisplaySizeX(int32_t value) { return setInt32(u"DisplaySizeX", value); }
  ZTResult setDisplaySizeY(int32_t value) { return setInt32(u"DisplaySizeY", value); }

 private:
  int32_t get(const char16_t* name) const;
};
