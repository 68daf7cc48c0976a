/*
 * Builds a picture whose pixels can be reached in two ways: directly through bits_, and through
 * dc_ with bitBlt and stretchBlt. create() makes the context first, then the DIB section, then
 * selects the section into the context; the destructor undoes this in reverse. The pixel methods
 * cut their rectangles to the image before they compute an address in bits_.
 */
#include "uilib/imagewin/WindowImage.h"

#include <algorithm>

#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiRegion.h"

namespace uilib {

namespace {

pal::Rect intersect(const pal::Rect& a, const pal::Rect& b) {
  return pal::Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                   std::min(a.bottom, b.bottom)};
}

}  // namespace

// The object exists before its resources do, so each early return drops the shared_ptr and the
// destructor frees whatever was made so far.
std::shared_ptr<WindowImage> WindowImage::create(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return nullptr;
  std::shared_ptr<WindowImage> image(new WindowImage);
  image->dc_ = pal::createCompatibleDC(0);
  if (!image->dc_) return nullptr;
  pal::DibHeader header;
  header.width = width;
  // With the top row first, row y starts at bits_ + y * width_, which the pixel methods rely on.
  header.height = -height;  // top-down
  image->bitmap_ = pal::createDIBSection(image->dc_, header, reinterpret_cast<void**>(&image->bits_));
  if (!image->bitmap_ || !image->bits_) return nullptr;
  image->previous_ = pal::selectObject(image->dc_, image->bitmap_);
  image->width_ = width;
  image->height_ = height;
  return image;
}

WindowImage::~WindowImage() {
  // A bitmap must not be deleted while it is selected, so the earlier one goes back first.
  // previous_ is still 0 when create() failed before the selection.
  if (previous_) pal::selectObject(dc_, previous_);
  if (bitmap_) pal::deleteObject(bitmap_);
  if (dc_) pal::deleteDC(dc_);
}

void WindowImage::fillRect(const pal::Rect& rect, uint32_t rgb) {
  const pal::Rect r = intersect(rect, pal::Rect{0, 0, width_, height_});
  for (int32_t y = r.top; y < r.bottom; ++y) std::fill(bits_ + y * width_ + r.left, bits_ + y * width_ + r.right, rgb);
}

void WindowImage::frameRect(const pal::Rect& rect, uint32_t rgb) {
  // An empty rectangle would otherwise still get edges, since each edge is one pixel thick by
  // construction.
  if (rect.empty()) return;
  fillRect(pal::Rect{rect.left, rect.top, rect.right, rect.top + 1}, rgb);
  fillRect(pal::Rect{rect.left, rect.bottom - 1, rect.right, rect.bottom}, rgb);
  fillRect(pal::Rect{rect.left, rect.top, rect.left + 1, rect.bottom}, rgb);
  fillRect(pal::Rect{rect.right - 1, rect.top, rect.right, rect.bottom}, rgb);
}

void WindowImage::copyFrom(const WindowImage& source, int32_t x, int32_t y, const pal::Rect& limit) {
  // Subtracting x and y turns target coordinates back into source ones. With x = -10 the target
  // starts at column 0 and reading starts at source column 0 - (-10) = 10.
  const pal::Rect target = intersect(intersect(pal::Rect{x, y, x + source.width_, y + source.height_}, limit),
                                     pal::Rect{0, 0, width_, height_});
  for (int32_t row = target.top; row < target.bottom; ++row)
    std::copy_n(source.bits_ + (row - y) * source.width_ + (target.left - x), target.width(),
                bits_ + row * width_ + target.left);
}

bool WindowImage::scaleFrom(const WindowImage& source) {
  return pal::stretchBlt(dc_, 0, 0, width_, height_, source.dc_, 0, 0, source.width_, source.height_,
                         pal::win32::SRCCOPY_);
}

bool WindowImage::drawTo(pal::DcHandle dc, int32_t x, int32_t y) const {
  return pal::bitBlt(dc, x, y, width_, height_, dc_, 0, 0, pal::win32::SRCCOPY_);
}

}  // namespace uilib
