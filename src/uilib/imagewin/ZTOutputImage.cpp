/*
 * Guards the shared image with one lock, so that replacing it and painting it from a window
 * message wait for a producer that holds the lock.
 */
#include "uilib/imagewin/ZTOutputImage.h"

#include "pal/gui/PalGuiPaint.h"

namespace uilib {

void ZTOutputImage::setImage(std::shared_ptr<WindowImage> image) {
  std::lock_guard guard(lock_);
  image_ = std::move(image);
}

ZTResult ZTOutputImage::unlockAndPaint() {
  const pal::DcHandle dc = pal::getDC(window_);
  // Without a context nothing is painted, but the lock is still released.
  if (dc) {
    if (image_) image_->drawTo(dc, 0, 0);
    pal::releaseDC(window_, dc);
  }
  lock_.unlock();
  return ZTResultCode(ZTError::eNoError);
}

void ZTOutputImage::paintTo(pal::DcHandle dc) {
  std::lock_guard guard(lock_);
  if (image_) image_->drawTo(dc, 0, 0);
}

}  // namespace uilib
