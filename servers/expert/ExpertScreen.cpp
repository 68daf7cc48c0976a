#include "ExpertScreen.h"

#include <cstring>
#include <thread>
#include <vector>

#include "capture/image/ZTImageUtils.h"
#include "capture/quantize/ZTQuantizer.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiRegion.h"
#include "ExpertSteps.h"

namespace expert {

namespace {

template <class C>
int64_t nanosecondsOf(typename C::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

ScreenView::ScreenView() { receiver_.addListener(this); }

ScreenView::~ScreenView() {
  stop();
  receiver_.removeListener(this);
}

ZTResult ScreenView::start(const std::shared_ptr<comm::mcapi::IMSession>& session, int32_t presenter) {
  startedNs_.store(nanosecondsOf<std::chrono::system_clock>(std::chrono::system_clock::now()));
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

bool ScreenView::pixelAt(int32_t x, int32_t y, uint32_t& rgb) {
  ZTGuard<ZTMutex> guard(&lock_);
  return readPixel(x, y, rgb);
}

void ScreenView::watch(int32_t x, int32_t y, uint32_t rgb) {
  watchX_.store(-1);
  watchedArrivalNs_.store(0);
  watchedTarget_.store(rgb);
  watchY_.store(y);
  watchX_.store(x);
}

bool ScreenView::awaitWatched(int seconds, std::chrono::steady_clock::time_point& at) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (watchedArrivalNs_.load() == 0) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  at = std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::nanoseconds(watchedArrivalNs_.load())));
  return true;
}

bool ScreenView::readPixel(int32_t x, int32_t y, uint32_t& rgb) const {
  if (!image_ || x < 0 || y < 0 || x >= image_->getWidth() || y >= image_->getHeight()) return false;
  const int32_t bits = image_->getBitsPerPixel();
  if (bits == 8 && image_->getColorInfo()) {
    // A palette screen (compression mode 0): the colour its palette gives the index.
    rgb = image_->getColorInfo()->colorTable[image_->getScanLine(y)[x]] & 0xFFFFFF;
    return true;
  }
  if (bits != 32) return false;
  std::memcpy(&rgb, image_->getScanLine(y) + static_cast<size_t>(x) * 4, 4);
  rgb &= 0xFFFFFF;
  return true;
}

// The decompressor calls this with the image's lock held, once the update's tiles are decoded.
ZTResult ScreenView::handleScreenUpdate(const ZTRect& rect) {
  ++updates_;
  const int32_t x = watchX_.load(), y = watchY_.load();
  uint32_t rgb = 0;
  if (x < 0 || watchedArrivalNs_.load() != 0 || !rect.containsPoint({x, y}) || !readPixel(x, y, rgb))
    return ZTError::eNoError;
  const uint32_t target = watchedTarget_.load();
  for (int shift = 0; shift < 24; shift += 8) {
    const int channel = static_cast<int>((rgb >> shift) & 0xFF) - static_cast<int>((target >> shift) & 0xFF);
    if (channel > 48 || channel < -48) return ZTError::eNoError;
  }
  watchedArrivalNs_.store(nanosecondsOf<std::chrono::steady_clock>(std::chrono::steady_clock::now()));
  return ZTError::eNoError;
}

ZTResult ScreenView::handleCursorPosition(const ViewCursorUpdate&) { return ZTError::eNoError; }

void ScreenView::handleViewReceiverEvent(const CViewReceiverEvent& event) {
  if (event.kind == CViewReceiverEvent::eFirstScreen) {
    firstScreenNs_.store(nanosecondsOf<std::chrono::system_clock>(std::chrono::system_clock::now()));
    firstScreen_.store(true);
  }
  // Told after the decompressor took the packet's mode.
  if (event.kind == CViewReceiverEvent::eDisplayInfo) mode_.store(decompressor_.compressionMode());
}

}  // namespace expert
