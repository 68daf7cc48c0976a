#include "ExpertScreen.h"

#include <cstring>
#include <vector>

#include "codecs/base/ZTCodecImage.h"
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

bool ScreenView::savePng(const std::string& path, int32_t& width, int32_t& height) {
  std::vector<uint32_t> pixels;
  {
    ZTGuard<ZTMutex> guard(&lock_);
    if (!image_ || image_->getBitsPerPixel() != 32) return false;
    width = image_->getWidth();
    height = image_->getHeight();
    pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y)
      std::memcpy(&pixels[static_cast<size_t>(y) * width], image_->getScanLine(y), static_cast<size_t>(width) * 4);
  }
  const pal::BitmapHandle bitmap = pal::createBitmap(width, height, 1, 32, pixels.data());
  if (!bitmap) return false;
  const bool saved = pal::saveBitmapPng(bitmap, path);
  pal::deleteObject(bitmap);
  return saved;
}

std::shared_ptr<ZTImage> ScreenView::getImage() { return image_; }

ZTResult ScreenView::handleDisplaySettings(const ZTDisplaySettings& settings) {
  image_ = ztCodecImage(settings.rect.width(), settings.rect.height(), 32, nullptr);
  return image_ ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
}

ZTResult ScreenView::handleScreenUpdate(const ZTRect&) {
  ++updates_;
  return ZTError::eNoError;
}

ZTResult ScreenView::handleCursorPosition(const ViewCursorUpdate&) { return ZTError::eNoError; }

void ScreenView::handleViewReceiverEvent(const CViewReceiverEvent& event) {
  if (event.kind == CViewReceiverEvent::eFirstScreen) firstScreen_.store(true);
}

}  // namespace expert
