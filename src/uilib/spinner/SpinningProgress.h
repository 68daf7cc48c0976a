// SpinningProgress: a busy indicator that shows its frames one after another inside its bounds
// on the owner window. The timer needs a window, so the element makes a hidden tool window of
// class "QEL.PQT.SpinningProgress" whose only job is to receive it; each tick advances the
// frame counter and paints the next frame straight into the owner's device context.
//
// UI thread of the owner window only. The frames are owned by the element.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/core/ZTString.h"
#include "uilib/graphic/GraphicControl.h"

namespace uilib {

class SpinningProgress : public GraphicControl {
 public:
  static constexpr const char16_t* kClassName = u"QEL.PQT.SpinningProgress";
  static constexpr uint64_t kTimerId = 100;
  static constexpr uint32_t kPeriodMs = 80;
  static constexpr uint32_t kRepaint = 0x401;  // WM_USER + 1

  SpinningProgress();
  ~SpinningProgress() override;

  void paint(pal::DcHandle dc, const pal::Rect& area) override;
  bool internalCreate() override;

  // A bitmap resource of the resource library, premultiplied, at its own size.
  void addFrame(uint16_t bitmapId);
  // Takes ownership of an already made premultiplied bitmap.
  void addFrameBitmap(pal::BitmapHandle bitmap) { frames_.push_back(bitmap); }
  void clearFrames();
  pal::Size getFrameSize();
  void setRunning(bool running);
  bool isRunning() const { return running_; }
  // Paints instead of the element on ticks (null: the element itself).
  void setPainter(GraphicControl* painter) { painter_ = painter; }

  pal::WindowHandle timerWindow() const { return timerWindow_; }
  uint32_t frameCounter() const { return counter_; }
  // The frame the next paint shows; -1 without frames.
  int32_t currentFrame() const;

 private:
  static int64_t timerProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
  void onTick();

  pal::WindowHandle timerWindow_ = 0;
  ZTString className_{kClassName};
  bool running_ = false;
  GraphicControl* painter_ = nullptr;
  std::vector<pal::BitmapHandle> frames_;
  uint32_t counter_ = 0;
  pal::Size frameSize_;
};

}  // namespace uilib
