#include "uilib/menu/MenuBitmap.h"

#include <new>

#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiImage.h"
#include "pal/gui/PalGuiSystem.h"
#include "runtime/platform/ZTResourceLibrary.h"

namespace uilib {
namespace {

pal::DibHeader topDown(int32_t width, int32_t height) {
  pal::DibHeader header;
  header.width = width;
  header.height = -height;
  return header;
}

// The resource's pixels, top-down 32-bit.
ZTResult readBitmap(uint32_t id, std::unique_ptr<uint32_t[]>& out, int32_t& width, int32_t& height) {
  const pal::BitmapHandle bitmap = pal::loadBitmapResource(ZTResourceLibrary::getModuleHandle(), id, 0, 0);
  if (!bitmap) return ztResultFromWin32(u"LoadImage", static_cast<int32_t>(pal::lastError()));
  pal::BitmapInfo info;
  pal::getBitmapInfo(bitmap, info);
  width = info.width;
  height = info.height;
  out.reset(new (std::nothrow) uint32_t[static_cast<size_t>(width) * static_cast<size_t>(height)]);
  ZTResult result;
  if (!out) {
    result = ZTError::eNoMemory;
  } else if (pal::getDIBits(0, bitmap, 0, static_cast<uint32_t>(height), out.get(), topDown(width, height)) !=
             height) {
    result = ztResultFromWin32(u"getDataFromBitmap: GetDIBits", static_cast<int32_t>(pal::lastError()));
  }
  pal::deleteObject(bitmap);
  return result;
}

// (picture × alpha + menu × (255 − alpha) + 127) / 255 per channel.
uint32_t overMenu(uint32_t pixel, pal::Color menu) {
  const uint32_t alpha = pixel >> 24;
  const uint32_t back[3] = {pal::blueOf(menu), pal::greenOf(menu), pal::redOf(menu)};
  uint32_t out = 0;
  for (int i = 0; i < 3; ++i) {
    const uint32_t c = (pixel >> (8 * i)) & 0xFF;
    out |= ((c * alpha + back[i] * (255 - alpha) + 127) / 255) << (8 * i);
  }
  return out;
}

}  // namespace

ZTResult MenuBitmap::load(uint32_t imageId, uint32_t maskId) {
  if (pixels_) return ZTResult();
  ZTResult result = readBitmap(imageId, pixels_, width_, height_);
  if (result.isError()) return result;
  std::unique_ptr<uint32_t[]> mask;
  int32_t maskWidth = 0, maskHeight = 0;
  result = readBitmap(maskId, mask, maskWidth, maskHeight);
  if (result.isError()) return result;
  if (maskWidth != width_ || maskHeight != height_)
    return ZTResult(ZTError::eBadFormat, u"The mask is not the same size as the source image");
  const size_t count = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  for (size_t i = 0; i < count; ++i) pixels_[i] = (pixels_[i] & 0x00FFFFFFu) | (((mask[i] >> 16) & 0xFF) << 24);
  return ZTResult();
}

ZTResult MenuBitmap::draw(pal::DcHandle dc, int32_t x, int32_t y) const {
  if (!pixels_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  const size_t count = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  std::unique_ptr<uint32_t[]> blended(new (std::nothrow) uint32_t[count]);
  if (!blended) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  const pal::Color menu = pal::getSysColor(pal::win32::COLOR_MENU_);
  for (size_t i = 0; i < count; ++i) blended[i] = overMenu(pixels_[i], menu);
  const pal::DibHeader header = topDown(width_, height_);
  const pal::BitmapHandle bitmap = pal::createDIBitmap(dc, header, false, nullptr);
  if (!bitmap) return ztResultFromWin32(u"CreateDIBitmap", static_cast<int32_t>(pal::lastError()));
  ZTResult result;
  if (pal::setDIBits(dc, bitmap, 0, static_cast<uint32_t>(height_), blended.get(), header) != height_) {
    result = ztResultFromWin32(u"SetDIBits", static_cast<int32_t>(pal::lastError()));
  } else {
    const pal::DcHandle memory = pal::createCompatibleDC(dc);
    const pal::GdiObject previous = pal::selectObject(memory, bitmap);
    if (!pal::bitBlt(dc, x, y, width_, height_, memory, 0, 0, pal::win32::SRCCOPY_))
      result = ztResultAt(ztResultFromWin32(u"BitBlt", static_cast<int32_t>(pal::lastError())), ZT_HERE);
    pal::selectObject(memory, previous);
    pal::deleteDC(memory);
  }
  pal::deleteObject(bitmap);
  return result;
}

}  // namespace uilib
