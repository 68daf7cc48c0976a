/*
 * Keeps one current image and hands out scaled copies of it to other windows. setThumbnail swaps
 * the image, empties the stored copies and posts a message to each client; the client's next
 * getThumbnailFor then makes and stores a fresh copy. Until an image is set, both scaling requests
 * fail with ePreconditionFailed.
 */
#include "customerui/viewer/ViewerThumbnails.h"

#include <algorithm>

#include "capture/image/ZTImageUtils.h"
#include "capture/transform/ZTCoordinateTransform.h"
#include "capture/transform/ZTImageTransform.h"
#include "pal/gui/PalGuiWindow.h"

ZTSize ViewerThumbnails::fit(int32_t width, int32_t height, int32_t sourceWidth, int32_t sourceHeight) {
  const double ratio = sourceHeight == 0 ? 1.0 : static_cast<double>(sourceWidth) / sourceHeight;
  const int32_t byWidth = static_cast<int32_t>(width / ratio);
  // For 200 by 100 and a 1920 by 1080 source, the full width would need a height of 112, so the
  // height rules and the result is 177 by 100.
  if (byWidth > height) return ZTSize{static_cast<int32_t>(ratio * height), height};
  return ZTSize{width, byWidth};
}

std::shared_ptr<ZTImage> ViewerThumbnails::scaled(const ZTImage& source, int32_t width, int32_t height) {
  // A side cut down to 0 by rounding ends here too, and the callers report the null as eNoMemory.
  if (width <= 0 || height <= 0 || source.getWidth() <= 0 || source.getHeight() <= 0) return nullptr;
  std::shared_ptr<ZTImage> out = ZTImageUtils::createImage({width, height}, 32);
  if (!out) return nullptr;
  ZTCoordinateTransform geometry;
  geometry.setScaleMode(1);
  geometry.setSourceSize(source.getWidth(), source.getHeight());
  geometry.setDisplaySize(width, height);
  ZTImageTransform transform(&geometry);
  if (transform.draw(out.get(), &source, ZTRect{0, 0, width, height}, ZTPoint{0, 0}).isError()) return nullptr;
  return out;
}

ZTResult ViewerThumbnails::getThumbnailFitting(const pal::Rect& rect, std::shared_ptr<ZTImage>& out) const {
  if (!current_) return ZTError::ePreconditionFailed;
  const int32_t w = std::min(rect.width(), current_->getWidth()), h = std::min(rect.height(), current_->getHeight());
  const ZTSize size = fit(w, h, current_->getWidth(), current_->getHeight());
  out = scaled(*current_, size.width, size.height);
  return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
}

ZTResult ViewerThumbnails::getThumbnailFor(pal::WindowHandle client, int32_t height, std::shared_ptr<ZTImage>& out) {
  if (!current_) return ZTError::ePreconditionFailed;
  auto it = std::find_if(clients_.begin(), clients_.end(), [client](const Client& c) { return c.window == client; });
  // One copy is kept per client, so a request at another height replaces it. A window that is not
  // registered gets a copy that is not stored.
  if (it != clients_.end() && it->cached && it->cached->getHeight() == height) {
    out = it->cached;
    return ZTError::eNoError;
  }
  const double ratio = current_->getHeight() == 0 ? 1.0 : static_cast<double>(current_->getWidth()) / current_->getHeight();
  out = scaled(*current_, static_cast<int32_t>(height * ratio), height);
  if (!out) return ZTError::eNoMemory;
  if (it != clients_.end()) it->cached = out;
  return ZTError::eNoError;
}

void ViewerThumbnails::addThumbnailClient(pal::WindowHandle client) { clients_.push_back(Client{client, nullptr}); }

void ViewerThumbnails::removeThumbnailClient(pal::WindowHandle client) {
  std::erase_if(clients_, [client](const Client& c) { return c.window == client; });
}

void ViewerThumbnails::setThumbnail(std::shared_ptr<ZTImage> image) {
  current_ = std::move(image);
  for (Client& c : clients_) {
    c.cached.reset();
    // Posted, not sent: clients react after this loop has dropped the old copies. The message
    // carries a bare pointer, so the provider must outlive its delivery.
    pal::postWindowMessage(c.window, kNewThumbnail, 0, reinterpret_cast<int64_t>(this));
  }
}
