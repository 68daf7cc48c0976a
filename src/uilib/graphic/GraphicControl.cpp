#include "uilib/graphic/GraphicControl.h"

#include <cstring>

#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiImage.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/core/ZTLog.h"
#include "runtime/platform/ZTLoadLibrary.h"
#include "runtime/platform/ZTPlatform.h"
#include "runtime/platform/ZTResourceLibrary.h"

namespace uilib {
namespace {

constexpr int32_t kWarning = 2;

pal::BlendFunction blendOf(uint8_t alpha, uint8_t format) {
  pal::BlendFunction blend;
  blend.op = pal::win32::AC_SRC_OVER_;
  blend.constantAlpha = alpha;
  blend.alphaFormat = format;
  return blend;
}

uint32_t premultiplied(uint32_t pixel, float factor) {
  const auto scale = [&](int shift) {
    return static_cast<uint32_t>(static_cast<float>((pixel >> shift) & 0xFF) * factor) << shift;
  };
  return (pixel & 0xFF000000u) | scale(16) | scale(8) | scale(0);
}

}  // namespace

GraphicControl::GraphicControl() {
  pal::ModuleHandle library;
  if (ZTLoadLibrary::loadLibrary(u"Msimg32.dll", ZTLoadLibrary::kSystemDirectory, &library).isError()) return;
  alphaBlend_ = reinterpret_cast<AlphaBlendFunction>(pal::moduleProc(library, "AlphaBlend"));
  if (alphaBlend_)
    library_ = library;
  else
    pal::freeModule(library);
}

GraphicControl::~GraphicControl() {
  if (library_) pal::freeModule(library_);
  library_ = pal::ModuleHandle();
  alphaBlend_ = nullptr;
}

bool GraphicControl::create(pal::WindowHandle owner) {
  owner_ = owner;
  ownerInstance_ = ZTResourceLibrary::getModuleHandle();
  created_ = internalCreate();
  return created_;
}

void GraphicControl::redraw(bool erase) {
  if (redrawSuspended_ || !owner_) return;
  pal::invalidateRect(owner_, &bounds_, erase);
  if (!erase) pal::updateWindow(owner_);
}

void GraphicControl::setVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  redraw(false);
}

void GraphicControl::setState(int32_t state) {
  if (state == state_) return;
  state_ = state;
  redraw(false);
}

void GraphicControl::setBounds(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  redraw(true);
  bounds_ = pal::Rect{left, top, right, bottom};
  redraw(false);
}

const GraphicControlUtil& GraphicControlUtil::instance() {
  static const GraphicControlUtil util;
  return util;
}

pal::BitmapHandle GraphicControl::create32bppDIB(int32_t height, int32_t width, pal::DcHandle dc) {
  pal::DibHeader header;
  header.width = width;
  header.height = height;  // positive: rows stored bottom-up
  const pal::BitmapHandle bitmap = pal::createDIBSection(dc, header, nullptr);
  if (!bitmap)
    ztLog(kWarning, u"", u"", u"%s - failed to create DIB: %d", u"GraphicControl::create32bppDIB()",
          static_cast<int32_t>(pal::lastError()));
  return bitmap;
}

pal::BitmapHandle GraphicControl::loadPremultipliedBitmap(const pal::ResourceModule* module, uint16_t id,
                                                          int32_t width, int32_t height) {
  const pal::BitmapHandle loaded = pal::loadBitmapResource(module, id, width, height);
  pal::BitmapInfo info;
  if (!loaded || !pal::getBitmapInfo(loaded, info)) {
    if (loaded) pal::deleteObject(loaded);
    return 0;
  }
  const pal::DcHandle screen = pal::createCompatibleDC(0);
  const pal::BitmapHandle made = create32bppDIB(info.height, info.width, screen);
  pal::deleteDC(screen);
  pal::BitmapInfo madeInfo;
  if (made && pal::getBitmapInfo(made, madeInfo) && madeInfo.bits && info.bits) {
    // Only 32-bit resources with alpha are meant here: the bytes are taken as they are.
    const size_t count = static_cast<size_t>(info.width) * static_cast<size_t>(info.height);
    auto* bits = static_cast<uint32_t*>(madeInfo.bits);
    std::memcpy(bits, info.bits, count * 4);
    for (size_t i = 0; i < count; ++i) bits[i] = premultiplied(bits[i], static_cast<float>(bits[i] >> 24) / 255.0f);
  }
  pal::deleteObject(loaded);
  return made;
}

bool GraphicControl::alphaBlend(pal::DcHandle dst, int32_t x, int32_t y, int32_t width, int32_t height,
                                pal::DcHandle src, int32_t srcX, int32_t srcY, int32_t srcWidth, int32_t srcHeight,
                                pal::BlendFunction blend) {
  const AlphaBlendFunction function = GraphicControlUtil::instance().getAlphaBlendFunction();
  if (!function || !ZTPlatform::isWindows2000(true)) return false;
  return function(dst, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, blend);
}

bool GraphicControl::drawAlphaBitmap(pal::DcHandle dc, int32_t x, int32_t y, int32_t, int32_t,
                                     pal::BitmapHandle bitmap, uint8_t alpha) {
  pal::BitmapInfo info;
  if (!pal::getBitmapInfo(bitmap, info)) {
    ztLog(kWarning, u"", u"", u"%s - Invalid DIB", u"GraphicControl::drawAlphaBitmap()");
    return false;
  }
  if (!info.bits) {
    ztLog(kWarning, u"", u"", u"%s - Invalid Source bitmap bits", u"GraphicControl::drawAlphaBitmap()");
    return false;
  }
  const pal::DcHandle src = pal::createCompatibleDC(dc);
  const pal::GdiObject old = pal::selectObject(src, bitmap);
  const bool ok = alphaBlend(dc, x, y, info.width, info.height, src, 0, 0, info.width, info.height,
                             blendOf(alpha, pal::win32::AC_SRC_ALPHA_));
  pal::selectObject(src, old);
  pal::deleteDC(src);
  return ok;
}

void GraphicControl::fadeReflection(uint32_t* bits, int32_t width, int32_t height) {
  const float half = static_cast<float>(height) * 0.5f;
  for (int32_t r = 0; r < height; ++r) {
    const uint32_t alpha = static_cast<float>(r) < static_cast<float>(height + 1) - half
                               ? 0u
                               : static_cast<uint32_t>(static_cast<int32_t>(255.0f * static_cast<float>(r) / half)) & 0xFFu;
    const float factor = static_cast<float>(alpha) / 255.0f;
    for (int32_t x = 0; x < width; ++x) {
      uint32_t& p = bits[r * width + x];
      if (p != 0) p = (alpha << 24) | (premultiplied(p, factor) & 0x00FFFFFFu);
    }
  }
}

bool GraphicControl::drawAlphaReflection(pal::DcHandle dc, int32_t x, int32_t y, int32_t width, int32_t height,
                                         pal::BitmapHandle bitmap, uint8_t alpha) {
  constexpr const char16_t* kWhere = u"GraphicControl::drawAlphaReflection()";
  pal::BitmapInfo info;
  if (!pal::getBitmapInfo(bitmap, info)) {
    ztLog(kWarning, u"", u"", u"%s - Invalid DIB", kWhere);
    return false;
  }
  const int32_t w = info.width, h = info.height;
  const pal::DcHandle src = pal::createCompatibleDC(dc);
  const pal::GdiObject oldSrc = pal::selectObject(src, bitmap);
  const pal::BitmapHandle mirror = create32bppDIB(h, w, dc);
  pal::BitmapInfo mirrorInfo;
  const bool readable = mirror && pal::getBitmapInfo(mirror, mirrorInfo);
  if (!readable || !mirrorInfo.bits) {
    ztLog(kWarning, u"", u"", readable ? u"%s - Invalid Mirror bitmap bits" : u"%s - Invalid DIB", kWhere);
    pal::selectObject(src, oldSrc);
    pal::deleteDC(src);
    if (mirror) pal::deleteObject(mirror);
    return false;
  }
  const pal::DcHandle mirrorDc = pal::createCompatibleDC(dc);
  const pal::GdiObject oldMirror = pal::selectObject(mirrorDc, mirror);
  pal::stretchBlt(mirrorDc, 0, h, w, -h, src, 0, 0, w, h, pal::win32::SRCCOPY_);
  fadeReflection(static_cast<uint32_t*>(mirrorInfo.bits), w, h);
  const bool ok = alphaBlend(dc, x, y, width, height, mirrorDc, 0, 0, w, h, blendOf(alpha, pal::win32::AC_SRC_ALPHA_));
  pal::selectObject(src, oldSrc);
  pal::selectObject(mirrorDc, oldMirror);
  pal::deleteObject(mirror);
  pal::deleteDC(src);
  pal::deleteDC(mirrorDc);
  return ok;
}

bool GraphicControl::fillTranslucentRect(pal::DcHandle dc, int32_t x, int32_t y, int32_t width, int32_t height,
                                         pal::Color color, uint8_t alpha) {
  const pal::DcHandle memory = pal::createCompatibleDC(dc);
  const pal::BitmapHandle fill = create32bppDIB(height, width, dc);
  if (!memory || !fill) {
    if (memory) pal::deleteDC(memory);
    return false;
  }
  const pal::GdiObject old = pal::selectObject(memory, fill);
  const pal::GdiObject brush = pal::createSolidBrush(color);
  pal::fillRect(memory, pal::Rect{0, 0, width, height}, brush);
  pal::deleteObject(brush);
  const bool ok = alphaBlend(dc, x, y, width, height, memory, 0, 0, width, height, blendOf(alpha, 0));
  pal::selectObject(memory, old);
  pal::deleteObject(fill);
  pal::deleteDC(memory);
  return ok;
}

}  // namespace uilib
