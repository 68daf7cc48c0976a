#include "pal/desktop/PalDisplayFake.h"

#include <cstring>

namespace pal::desktop {

FakeDisplay::FakeDisplay(int32_t width, int32_t height, int32_t bitsPerPixel) {
  reset(width, height, bitsPerPixel);
}

void FakeDisplay::reset(int32_t width, int32_t height, int32_t bitsPerPixel) {
  rect_ = {rect_.left, rect_.top, rect_.left + width, rect_.top + height};
  format_ = PixelFormat{};
  format_.bitsPerPixel = bitsPerPixel;
  if (bitsPerPixel == 8) {
    format_.depth = 8;
    format_.hasPalette = true;
    format_.paletteSize = 256;
    for (uint32_t i = 0; i < 256; ++i) format_.palette[i] = (i << 16) | (i << 8) | i;
  } else if (bitsPerPixel == 16) {
    format_.depth = 16;
    format_.redMask = 0xF800;
    format_.greenMask = 0x07E0;
    format_.blueMask = 0x001F;
  } else {
    format_.depth = 24;
    format_.redMask = 0xFF0000;
    format_.greenMask = 0x00FF00;
    format_.blueMask = 0x0000FF;
  }
  stride_ = ((width * bitsPerPixel + 31) / 32) * 4;
  frame_.assign(static_cast<size_t>(stride_) * height, 0);
  layeredMask_.assign(static_cast<size_t>(width) * height, 0);
  layered_.assign(static_cast<size_t>(width) * height, 0);
  monitors_ = {rect_};
  primary_ = 0;
}

void FakeDisplay::setOrigin(int32_t x, int32_t y) {
  const int32_t w = rect_.width(), h = rect_.height();
  rect_ = {x, y, x + w, y + h};
  monitors_ = {rect_};
}

uint8_t* FakeDisplay::at(int32_t x, int32_t y) {
  return frame_.data() + static_cast<size_t>(y) * stride_ + static_cast<size_t>(x) * (format_.bitsPerPixel / 8);
}

const uint8_t* FakeDisplay::at(int32_t x, int32_t y) const {
  return frame_.data() + static_cast<size_t>(y) * stride_ + static_cast<size_t>(x) * (format_.bitsPerPixel / 8);
}

void FakeDisplay::setPixel(int32_t x, int32_t y, uint32_t value) {
  if (x < 0 || y < 0 || x >= rect_.width() || y >= rect_.height()) return;
  std::memcpy(at(x, y), &value, format_.bitsPerPixel / 8);
}

uint32_t FakeDisplay::pixel(int32_t x, int32_t y) const {
  uint32_t value = 0;
  std::memcpy(&value, at(x, y), format_.bitsPerPixel / 8);
  return value;
}

void FakeDisplay::fillRect(const Rect& r, uint32_t value) {
  for (int32_t y = r.top; y < r.bottom; ++y) {
    for (int32_t x = r.left; x < r.right; ++x) setPixel(x, y, value);
  }
}

void FakeDisplay::fillLayeredRect(const Rect& r, uint32_t value) {
  const int32_t w = rect_.width(), h = rect_.height();
  for (int32_t y = r.top < 0 ? 0 : r.top; y < r.bottom && y < h; ++y) {
    for (int32_t x = r.left < 0 ? 0 : r.left; x < r.right && x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      layeredMask_[i] = 1;
      layered_[i] = value;
    }
  }
}

void FakeDisplay::setPalette(const std::array<uint32_t, 256>& palette) { format_.palette = palette; }

void FakeDisplay::setPaletteLayout(int32_t size, int32_t reserved) {
  format_.paletteSize = size;
  format_.reservedColors = reserved;
}

void FakeDisplay::setMonitors(std::vector<Rect> monitors, int32_t primary) {
  monitors_ = std::move(monitors);
  primary_ = primary;
}

void FakeDisplay::setCursorPosition(int32_t x, int32_t y) {
  cursorX_ = x;
  cursorY_ = y;
}

void FakeDisplay::setCursorShape(CursorShape shape) {
  shape_ = std::move(shape);
  hasShape_ = true;
}

Rect FakeDisplay::screenRect() { return rect_; }

PixelFormat FakeDisplay::format() { return format_; }

bool FakeDisplay::monitors(std::vector<Rect>& out, int32_t& primary) {
  out = monitors_;
  primary = primary_;
  return !out.empty();
}

bool FakeDisplay::capture(const Rect& r, uint8_t* pixels, int32_t stride) {
  ++captures_;
  if (failures_ > 0) {
    --failures_;
    return false;
  }
  const int32_t x0 = r.left - rect_.left, y0 = r.top - rect_.top;
  if (x0 < 0 || y0 < 0 || r.right > rect_.right || r.bottom > rect_.bottom || r.width() <= 0 || r.height() <= 0) {
    return false;
  }
  const size_t rowBytes = static_cast<size_t>(r.width()) * (format_.bitsPerPixel / 8);
  for (int32_t y = 0; y < r.height(); ++y) {
    std::memcpy(pixels + static_cast<size_t>(y) * stride, at(x0, y0 + y), rowBytes);
  }
  return true;
}

bool FakeDisplay::captureLayered(const Rect& r, uint8_t* pixels, int32_t stride, bool withLayered) {
  if (!capture(r, pixels, stride)) return false;
  if (!withLayered) return true;
  const int32_t bytes = format_.bitsPerPixel / 8, w = rect_.width();
  const int32_t x0 = r.left - rect_.left, y0 = r.top - rect_.top;
  for (int32_t y = 0; y < r.height(); ++y) {
    for (int32_t x = 0; x < r.width(); ++x) {
      const size_t i = static_cast<size_t>(y0 + y) * w + (x0 + x);
      if (layeredMask_[i]) std::memcpy(pixels + static_cast<size_t>(y) * stride + x * bytes, &layered_[i], bytes);
    }
  }
  return true;
}

bool FakeDisplay::cursorPosition(int32_t& x, int32_t& y) {
  x = cursorX_;
  y = cursorY_;
  return true;
}

bool FakeDisplay::cursor(CursorShape& out) {
  if (!hasShape_) return false;
  out = shape_;
  return true;
}

void FakeDisplay::takeDamage(std::vector<Rect>& out) {
  out.swap(damage_);
  damage_.clear();
}

}  // namespace pal::desktop
