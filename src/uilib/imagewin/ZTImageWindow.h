// ZTImageWindow: a small top-most popup that shows one in-memory image and nothing else. Size,
// position and visibility may be asked for from any thread: once the window exists, size and
// position travel as the messages kSetSize and kSetPosition to its thread. Closing the window
// ends its thread's message loop (quit code 0).
#pragma once

#include <cstdint>
#include <memory>

#include "pal/gui/PalGuiTypes.h"
#include "pal/window/PalWindow.h"
#include "runtime/core/ZTResult.h"
#include "uilib/imagewin/ZTOutputImage.h"

namespace uilib {

class ZTImageWindow {
 public:
  static constexpr uint32_t kSetSize = 0x0464;      // wParam width, lParam height
  static constexpr uint32_t kSetPosition = 0x0465;  // wParam x, lParam y
  static constexpr uint32_t kShowAsync = 0x0466;    // wParam 1 show, 0 hide
  static constexpr const char16_t* kClassName = u"image window";
  static constexpr uint32_t kOpacity = 250;

  ZTImageWindow() = default;
  ZTImageWindow(const ZTImageWindow&) = delete;
  ZTImageWindow& operator=(const ZTImageWindow&) = delete;
  virtual ~ZTImageWindow();

  // Makes the window at the kept position and size with a black image of that size; 2004 when
  // the image or its holder cannot be made.
  virtual ZTResult create(pal::WindowHandle parent);
  virtual ZTResult paint(const pal::Rect& rect, pal::DcHandle dc);
  virtual ZTResult setSize(const pal::Size& size);
  virtual ZTResult setPosition(const pal::Point& point);
  virtual ZTResult setVisible(bool visible);
  virtual int64_t windowProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
  virtual uint32_t getStyle() const;

  pal::WindowHandle window() const { return window_; }
  pal::Size size() const { return size_; }
  pal::Point position() const { return position_; }
  const std::shared_ptr<ZTOutputImage>& output() const { return output_; }

 protected:
  std::shared_ptr<ZTOutputImage> output_;
  pal::Size size_;
  pal::Point position_;
  pal::WindowHandle window_ = 0;
  int32_t visible_ = 0;

 private:
  static int64_t classProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
};

}  // namespace uilib
