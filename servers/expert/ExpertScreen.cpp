#include "ExpertScreen.h"

#include <cstring>
#include <vector>

#include "capture/image/ZTImageUtils.h"
#include "capture/quantize/ZTQuantizer.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiRegion.h"
#include "ExpertSteps.h"

namespace expert {

ScreenView::ScreenView() { receiver_.addListener(this); }

ScreenView::~ScreenView() {
  stop();
  receiver_.removeListener(this);
}

ZTResult ScreenView::start(const std::shared_ptr<comm::mcapi::IMSession>& session, int32_t presenter) {
  const ZTResult r = receiver_.initialize(session, presenter);
  started_ = !r.isError();
  return r;
}

void ScreenView::stop() {
  if (started_) receiver_.terminate();
  started_ = false;
}

bool ScreenView::awaitFirstScreen(int seconds) {
  return within([&] { return firstScreen_.load(); }, seconds);
}

bool ScreenView::picture(std::vector<uint32_t>& pixels, int32_t& width, int32_t& height) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (!image_) return false;
  // A palette screen (compression mode 0) shows the colours its palette gives each index.
  std::shared_ptr<ZTImage> rgb = image_->getBitsPerPixel() == 32 ? image_ : nullptr;
  if (!rgb && ZTImageConverter::convertTo32Bit(image_, ZTRect(), rgb, ZTPoint()).isError()) return false;
  width = rgb->getWidth();
  height = rgb->getHeight();
  pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(&pixels[static_cast<size_t>(y) * width], rgb->getScanLine(y), static_cast<size_t>(width) * 4);
  return true;
}

bool ScreenView::savePng(const std::string& path, int32_t& width, int32_t& height) {
  std::vector<uint32_t> pixels;
  if (!picture(pixels, width, height)) return false;
  const pal::BitmapHandle bitmap = pal::createBitmap(width, height, 1, 32, pixels.data());
  if (!bitmap) return false;
  const bool saved = pal::saveBitmapPng(bitmap, path);
  pal::deleteObject(bitmap);
  return saved;
}

std::shared_ptr<ZTImage> ScreenView::getImage() { return image_; }

ZTResult ScreenView::handleDisplaySettings(const ZTDisplaySettings& settings) {
  // The depth and colours the presenter announces: 8 bits over its palette in compression mode 0,
  // where the codec decodes palette indices.
  image_ = ZTImageUtils::createImage(settings.rect.getSize(), settings.bitsPerPixel, settings.colorInfo);
  return image_ ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
}

ZTResult ScreenView::handleScreenUpdate(const ZTRect&) {
  ++updates_;
  return ZTError::eNoError;
}

ZTResult ScreenView::handleCursorPosition(const ViewCursorUpdate&) { return ZTError::eNoError; }

void ScreenView::handleViewReceiverEvent(const CViewReceiverEvent& event) {
  if (event.kind == CViewReceiverEvent::eFirstScreen) firstScreen_.store(true);
  // Told after the decompressor took the packet's mode.
  if (event.kind == CViewReceiverEvent::eDisplayInfo) mode_.store(decompressor_.compressionMode());
}

}  // namespace expert
