#include "capture/cursor/ZTCursorCapture.h"

#include <new>
#include <vector>

#include "capture/image/ZTPlatformUtils.h"
#include "pal/desktop/PalDisplay.h"
#include "runtime/core/ZTMemWriter.h"

ZTCursorCaptureWin32::ZTCursorCaptureWin32() : timing_(u"getCursorData") { timing_.setQuiet(true); }

ZTResult ZTCursorCaptureWin32::buildShape(const pal::desktop::CursorShape& shape, std::shared_ptr<ZTMemBlock>& out) {
  const int32_t w = shape.width, h = shape.height;
  if (w <= 0 || h <= 0 || w > 255 || h > 255 || shape.hotX > 255 || shape.hotY > 255 || shape.hotX < 0 ||
      shape.hotY < 0 || shape.argb.size() < static_cast<size_t>(w) * h) {
    return ZTResult(ZTError::eBadParameter, u"%s -- cursor size [%d,%d] not representable",
                    u"ZTCursorCaptureWin32::getCursorData()", w, h);
  }
  const int32_t maskStride = ((w + 7) / 8 + 3) & ~3;
  const uint32_t m = static_cast<uint32_t>(maskStride * h), c = static_cast<uint32_t>(4 * w * h);
  std::vector<uint8_t> mask(m, 0), colour(c, 0);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint32_t v = shape.argb[static_cast<size_t>(y) * w + x];
      const uint32_t a = v >> 24;
      if (a == 0) mask[y * maskStride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      if (a != 0 && a != 255) {
        auto un = [a](uint32_t ch) { return std::min(255u, ch * 255 / a); };
        v = (a << 24) | (un((v >> 16) & 0xFF) << 16) | (un((v >> 8) & 0xFF) << 8) | un(v & 0xFF);
      }
      uint8_t* p = colour.data() + (static_cast<size_t>(y) * w + x) * 4;
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      p[2] = static_cast<uint8_t>(v >> 16);
      p[3] = static_cast<uint8_t>(a);
    }
  }
  auto block = std::shared_ptr<ZTMemBlock>(new (std::nothrow) ZTMemBlock());
  if (!block) return ZTError::eNoMemory;
  ZTMemWriter writer(block);
  const uint8_t header[5] = {static_cast<uint8_t>(w), static_cast<uint8_t>(h), static_cast<uint8_t>(shape.hotX),
                             static_cast<uint8_t>(shape.hotY), 32};
  const ZTPlatformUtils::DisplayFormat f = ZTPlatformUtils::getDisplayFormat();
  const bool trueColour = f.redMask && f.greenMask && f.blueMask && f.bitsPerPixel == 32;
  const uint32_t masks[3] = {trueColour ? f.redMask : 0xFF0000u, trueColour ? f.greenMask : 0xFF00u,
                             trueColour ? f.blueMask : 0xFFu};
  ZTResult r = writer.writeBytes(header, 5);
  if (!r.isError()) r = writer.writeBytes(mask.data(), m);
  if (!r.isError()) r = writer.writeBytes(colour.data(), c);
  for (uint32_t v : masks) {
    if (!r.isError()) r = writer.writeUInt32(v);
  }
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  out = block;
  return ZTError::eNoError;
}

ZTResult ZTCursorCaptureWin32::capture(std::shared_ptr<ZTCursorInfoWin32>& out) {
  out.reset();
  auto display = ZTPlatformUtils::getDisplay();
  int32_t x = 0, y = 0;
  if (display) display->cursorPosition(x, y);
  if (rect_.containsPoint({x, y})) {
    inside_ = true;
    pal::desktop::CursorShape shape;
    const bool hasShape = display && display->cursor(shape);
    const uint64_t serial = hasShape ? shape.serial : 0;
    if (ZTPoint{x, y} == last_ && serial == lastSerial_) return ZTError::eNoError;
    out.reset(new (std::nothrow) ZTCursorInfoWin32());
    if (!out) return ZTError::eNoMemory;
    out->x = x - rect_.left;
    out->y = y - rect_.top;
    out->flags = hasShape ? 1 : 0;
    if (serial != lastSerial_ && hasShape) {
      uilib::ZTElapsedTimeScope timed(&timing_);
      // A shape that cannot be built leaves the record without one.
      buildShape(shape, out->shape);
    }
    last_ = {x, y};
    lastSerial_ = serial;
    return ZTError::eNoError;
  }
  if (inside_) {
    inside_ = false;
    out.reset(new (std::nothrow) ZTCursorInfoWin32());
    if (!out) return ZTError::eNoMemory;
  }
  return ZTError::eNoError;
}
