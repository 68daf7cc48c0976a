#include "uilib/draw/BitmapDrawing.h"

#include <array>

#include "pal/gui/PalGuiImage.h"

namespace uilib {
namespace {

// A memory context with the bitmap selected for the length of a blit.
class Source {
 public:
  Source(pal::DcHandle like, pal::BitmapHandle bitmap) : dc_(pal::createCompatibleDC(like)) {
    if (dc_) previous_ = pal::selectObject(dc_, bitmap);
  }
  ~Source() {
    if (previous_) pal::selectObject(dc_, previous_);
    if (dc_) pal::deleteDC(dc_);
  }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  pal::DcHandle dc() const { return dc_; }
  bool ready() const { return dc_ && previous_; }

 private:
  pal::DcHandle dc_;
  pal::GdiObject previous_ = 0;
};

bool sizeOf(pal::BitmapHandle bitmap, int32_t& width, int32_t& height) {
  pal::BitmapInfo info;
  if (!bitmap || !pal::getBitmapInfo(bitmap, info)) return false;
  width = info.width;
  height = info.height;
  return true;
}

}  // namespace

bool drawBitmap(pal::DcHandle dc, pal::BitmapHandle bitmap, int32_t x, int32_t y) {
  int32_t w = 0, h = 0;
  return sizeOf(bitmap, w, h) && drawBitmapPart(dc, x, y, w, h, bitmap, 0, 0);
}

bool drawBitmapSized(pal::DcHandle dc, pal::BitmapHandle bitmap, int32_t x, int32_t y, int32_t width, int32_t height) {
  return drawBitmapPart(dc, x, y, width, height, bitmap, 0, 0);
}

bool drawBitmapPart(pal::DcHandle dc, int32_t x, int32_t y, int32_t width, int32_t height, pal::BitmapHandle bitmap,
                    int32_t srcX, int32_t srcY) {
  Source src(dc, bitmap);
  return src.ready() && pal::bitBlt(dc, x, y, width, height, src.dc(), srcX, srcY, pal::win32::SRCCOPY_);
}

bool stretchBitmap(pal::DcHandle dc, pal::BitmapHandle bitmap, int32_t x, int32_t y, int32_t width, int32_t height) {
  int32_t w = 0, h = 0;
  if (!sizeOf(bitmap, w, h)) return false;
  Source src(dc, bitmap);
  return src.ready() && pal::stretchBlt(dc, x, y, width, height, src.dc(), 0, 0, w, h, pal::win32::SRCCOPY_);
}

bool drawTransparentBitmap(pal::DcHandle dc, pal::BitmapHandle bitmap, int32_t x, int32_t y, pal::Color key) {
  using namespace pal::win32;
  int32_t w = 0, h = 0;
  if (!sizeOf(bitmap, w, h)) return false;
  Source image(dc, bitmap);
  const std::array<pal::BitmapHandle, 4> bitmaps = {
      pal::createBitmap(w, h, 1, 1, nullptr), pal::createBitmap(w, h, 1, 1, nullptr),
      pal::createCompatibleBitmap(dc, w, h), pal::createCompatibleBitmap(dc, w, h)};
  // back: the inverse mask, object: the mask (key pixels white), mem: the composition, save: the
  // bitmap's own pixels.
  bool ok = image.ready();
  for (pal::BitmapHandle b : bitmaps) ok = ok && b;
  if (ok) {
    Source back(dc, bitmaps[0]), object(dc, bitmaps[1]), mem(dc, bitmaps[2]), save(dc, bitmaps[3]);
    const pal::DcHandle img = image.dc();
    pal::bitBlt(save.dc(), 0, 0, w, h, img, 0, 0, SRCCOPY_);
    const pal::Color previous = pal::setBkColor(img, key);
    pal::bitBlt(object.dc(), 0, 0, w, h, img, 0, 0, SRCCOPY_);
    pal::setBkColor(img, previous);
    pal::bitBlt(back.dc(), 0, 0, w, h, object.dc(), 0, 0, NOTSRCCOPY_);
    pal::bitBlt(mem.dc(), 0, 0, w, h, dc, x, y, SRCCOPY_);
    pal::bitBlt(mem.dc(), 0, 0, w, h, object.dc(), 0, 0, SRCAND_);
    pal::bitBlt(img, 0, 0, w, h, back.dc(), 0, 0, SRCAND_);
    pal::bitBlt(mem.dc(), 0, 0, w, h, img, 0, 0, SRCPAINT_);
    ok = pal::bitBlt(dc, x, y, w, h, mem.dc(), 0, 0, SRCCOPY_);
    pal::bitBlt(img, 0, 0, w, h, save.dc(), 0, 0, SRCCOPY_);
  }
  for (pal::BitmapHandle b : bitmaps)
    if (b) pal::deleteObject(b);
  return ok;
}

pal::BitmapHandle captureScreenRect(const pal::Rect& rect) {
  const pal::DcHandle screen = pal::getDC(0);
  if (!screen) return 0;
  const pal::DcHandle memory = pal::createCompatibleDC(screen);
  const pal::BitmapHandle copy = memory ? pal::createCompatibleBitmap(screen, rect.width(), rect.height()) : 0;
  if (copy) {
    const pal::GdiObject previous = pal::selectObject(memory, copy);
    pal::bitBlt(memory, 0, 0, rect.width(), rect.height(), screen, rect.left, rect.top, pal::win32::SRCCOPY_);
    pal::selectObject(memory, previous);
  }
  if (memory) pal::deleteDC(memory);
  pal::releaseDC(0, screen);
  return copy;
}

bool Bitmap::load(const pal::ResourceModule* module, uint32_t id) {
  free();
  bitmap_ = pal::loadBitmapResource(module, id, 0, 0);
  if (!bitmap_) return false;
  if (!sizeOf(bitmap_, width_, height_)) {
    free();
    return false;
  }
  return true;
}

void Bitmap::free() {
  if (bitmap_) pal::deleteObject(bitmap_);
  bitmap_ = 0;
  width_ = height_ = 0;
}

}  // namespace uilib
