// ZTPlaybackLayer: one layer of the viewer's display stack. Updates travel towards the window
// (the next layer), pixel requests towards the canvas (the previous layer). The cursor layer of
// the capture library takes part in the same stack, so the layer operations are those of its
// display-layer interface; the links are set through the two setters here.
#pragma once

#include "capture/cursor/ZTCursorRenderer.h"

class ZTPlaybackLayer : public IZTDisplayLayer {
 public:
  virtual void setNextLayer(IZTDisplayLayer* layer) = 0;
  virtual void setPreviousLayer(IZTDisplayLayer* layer) = 0;
};
