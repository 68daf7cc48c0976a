// ZTOutputImage: the image an image window shows, with the lock that keeps a producer drawing
// into it apart from the window painting it. A producer takes lock(), draws into image(), then
// calls unlockAndPaint().
#pragma once

#include <memory>
#include <mutex>

#include "pal/window/PalWindow.h"
#include "runtime/core/ZTResult.h"
#include "uilib/imagewin/WindowImage.h"

namespace uilib {

class ZTOutputImage {
 public:
  explicit ZTOutputImage(pal::WindowHandle window) : window_(window) {}
  virtual ~ZTOutputImage() = default;

  void lock() { lock_.lock(); }
  void unlock() { lock_.unlock(); }
  std::recursive_mutex& mutex() { return lock_; }
  // Lock held.
  const std::shared_ptr<WindowImage>& image() const { return image_; }
  void setImage(std::shared_ptr<WindowImage> image);
  // Paints the image into the window at (0, 0), then releases the lock; answers 2000.
  ZTResult unlockAndPaint();
  void paintTo(pal::DcHandle dc);

 private:
  std::shared_ptr<WindowImage> image_;
  pal::WindowHandle window_;
  std::recursive_mutex lock_;  // "OutputImage"
};

}  // namespace uilib
