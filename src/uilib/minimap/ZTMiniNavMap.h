// ZTMiniNavMap: the viewer's navigation overlay. A small top-most popup with rounded corners
// shows a thumbnail of the whole remote desktop with a red frame around the part the viewer
// shows; a click or a drag in it moves the viewer's visible area, and releasing the button (or
// the keys that called it up) fades it out in eight steps 40 ms apart.
//
// Threads: everything runs on the viewer window's UI thread. The map draws into its image under
// the image holder's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/core/ZTResult.h"
#include "uilib/imagewin/ZTImageWindow.h"
#include "uilib/stats/ZTElapsedTimeAvg.h"

namespace uilib {

// What the map uses of the viewer; areas are in remote desktop coordinates.
class IMiniNavMapViewer {
 public:
  virtual ~IMiniNavMapViewer() = default;
  virtual pal::Rect visibleArea(const pal::Size& destination) = 0;
  virtual double zoomFactor() = 0;
  virtual void scrollTo(const pal::Rect& area) = 0;
  virtual void scrollBy(int32_t dx, int32_t dy) = 0;
  virtual void mapDismissed() = 0;
};

// The window timers the map runs on (tests drive the ticks themselves).
class IMapTimers {
 public:
  virtual ~IMapTimers() = default;
  virtual void setTimer(pal::WindowHandle window, uint64_t id, uint32_t periodMs) = 0;
  virtual void killTimer(pal::WindowHandle window, uint64_t id) = 0;
};

class ZTMiniNavMap : public ZTImageWindow {
 public:
  static constexpr uint32_t kShowAt = 0x8172;   // lParam: x low, y high 16 bits
  static constexpr uint32_t kDismiss = 0x8173;  // wParam fade flag, lParam delay in seconds
  static constexpr uint64_t kFadeTimer = 1001;
  static constexpr uint64_t kFadeDelayTimer = 1002;
  static constexpr uint64_t kHoldTimer = 1003;
  static constexpr uint32_t kFadePeriodMs = 40;
  static constexpr int32_t kMargin = 9;
  static constexpr int32_t kBorderWidth = 4;
  static constexpr uint32_t kBorderColor = 0x303030;
  static constexpr uint32_t kFrameColor = 0xFF0000;  // red, as 0x00RRGGBB pixels
  static constexpr float kMapScale = 0.15f;

  explicit ZTMiniNavMap(std::shared_ptr<IMapTimers> timers = nullptr);
  ~ZTMiniNavMap() override;

  ZTResult setSize(const pal::Size& size) override;
  int64_t windowProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) override;
  uint32_t getStyle() const override;
  virtual void setEnabled(bool enabled) { enabled_ = enabled; }
  virtual bool getEnabled() const { return enabled_; }
  // Creates the window; 2007 without a viewer.
  virtual ZTResult attach(pal::WindowHandle parent, std::shared_ptr<IMiniNavMapViewer> viewer);

  ZTResult setSrcRects(const std::vector<pal::Rect>& displays);
  ZTResult setDstSize(const pal::Size& size);
  // Scales the screen image into the thumbnail; 2021 without one, 2004 when it cannot be made.
  ZTResult setThumbnailImage(const std::shared_ptr<WindowImage>& screen);
  ZTResult showAt(const pal::Point& point);
  ZTResult dismiss(bool fade, int32_t delaySeconds);

  // `source` scaled to fit `available` with its aspect ratio kept.
  static ZTResult fitImage(const std::shared_ptr<WindowImage>& source, const pal::Size& available,
                           std::shared_ptr<WindowImage>& result);

  const pal::Rect& displayBounds() const { return displayBounds_; }
  const pal::Rect& mapBounds() const { return mapBounds_; }
  const pal::Rect& target() const { return target_; }
  // The size the thumbnail generator is asked for, and the limit the window puts on it.
  int32_t thumbnailMaxSize() const { return thumbnailMaxSize_; }
  int32_t thumbnailLimit() const { return thumbnailLimit_; }
  uint32_t fadeAlpha() const { return fadeAlpha_; }
  bool fading() const { return fading_; }

 private:
  void updateTargetRect();
  void redraw(bool withFrame);
  void onShowAt(const pal::Point& point);
  void onDismiss(bool fade, int32_t delaySeconds);
  void onTimer(uint64_t id);
  void stopFading();
  void moveTarget(const pal::Point& mapPoint, bool dragging);
  void dismissOnRelease();
  int64_t onMouse(uint32_t message, uint64_t wParam, int64_t lParam);

  bool enabled_ = false;
  pal::Rect displayBounds_;
  std::vector<pal::Rect> displays_;
  pal::Rect visibleArea_;
  pal::Size dstSize_;
  // The size asked for last: the window's own follows once its queued resize is handled.
  pal::Size mapSize_;
  pal::Rect mapBounds_;
  pal::Rect target_{32, 32, 128, 128};
  pal::Point dragPoint_;
  pal::Point dragCentre_;
  int32_t thumbnailMaxSize_ = 0;
  int32_t thumbnailLimit_ = 0;
  pal::Size thumbnailSource_;
  std::shared_ptr<WindowImage> thumbnail_;
  uint32_t fadeAlpha_ = 255;
  bool fading_ = false;
  bool buttonDown_ = false;
  ZTElapsedTimeAvg timing_{u"QEL.PQT.MiniNavMap"};
  std::shared_ptr<IMiniNavMapViewer> viewer_;
  std::shared_ptr<IMapTimers> timers_;
};

}  // namespace uilib
