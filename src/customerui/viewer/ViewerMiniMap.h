// The customer viewer's mini-map: the viewer plug-in's view as the map's viewer, and the remote
// screen's thumbnail in the form the map draws.
//
// UI thread only, like the canvas.
#pragma once

#include <memory>

#include "uilib/imagewin/WindowImage.h"
#include "uilib/minimap/ZTMiniNavMap.h"

class IView;
class ZTImage;

class ViewMapViewer : public uilib::IMiniNavMapViewer {
 public:
  void setView(std::shared_ptr<IView> view) { view_ = std::move(view); }
  pal::Rect visibleArea(const pal::Size& destination) override;
  double zoomFactor() override;
  void scrollTo(const pal::Rect& area) override;
  void scrollBy(int32_t dx, int32_t dy) override;
  void mapDismissed() override {}

 private:
  std::shared_ptr<IView> view_;
};

// A 32-bit image copied into a window image; null for other depths or no pixels.
std::shared_ptr<uilib::WindowImage> toWindowImage(const ZTImage& image);
