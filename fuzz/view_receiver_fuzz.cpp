// Arbitrary bytes as the packets a hostile presenter publishes, read as the viewer reads them. The
// input is a run of packets, each a big-endian 16-bit length and that many bytes; the first byte
// tells how many of them form the first epoch, the rest form the second. Whatever the packets
// say, the display taken must stay inside the viewer's bounds, tiles must land inside the canvas,
// and a cursor shape can be no larger than the input.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "capture/image/ZTImage.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/sync/ZTMutex.h"
#include "screenshare/viewer/CViewDecompressor.h"
#include "screenshare/viewer/CViewReceiver.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// Sizes its image from the display settings; declines displays too large to fuzz quickly.
class Canvas : public IViewCanvasLayer {
 public:
  std::shared_ptr<ZTImage> getImage() override { return image_; }
  ZTResult handleDisplaySettings(const ZTDisplaySettings& s) override {
    image_.reset();
    if (int64_t{s.rect.width()} * s.rect.height() > 1 << 20) return ZTError::eNoMemory;
    auto image = std::make_shared<ZTImage>(s.rect.width(), s.rect.height(), 32);
    if (image->allocate().isError()) return ZTError::eNoMemory;
    image_ = image;
    return ZTError::eNoError;
  }
  ZTResult handleScreenUpdate(const ZTRect& rect) override {
    check(image_ && rect.left >= 0 && rect.top >= 0 && rect.right <= image_->getWidth() &&
          rect.bottom <= image_->getHeight());
    return ZTError::eNoError;
  }
  ZTResult handleCursorPosition(const ViewCursorUpdate& update) override {
    check(!update.shape || update.shape->size() <= limit);
    return ZTError::eNoError;
  }
  uint32_t limit = 0;

 private:
  std::shared_ptr<ZTImage> image_;
};

void checkDisplay(const CViewReceiver& receiver) {
  if (!receiver.hasDisplayInfo()) return;
  const auto& d = receiver.display();
  check(d.width >= 1 && d.width <= CViewReceiver::kMaxWidth && d.height >= 1 && d.height <= CViewReceiver::kMaxHeight);
  check(d.tileWidth >= 1 && d.tileWidth <= d.width && d.tileHeight >= 1 && d.tileHeight <= d.height);
  check(d.columns == d.width / d.tileWidth && d.rows == d.height / d.tileHeight);
  check(!d.rects.empty() && d.rects.size() <= 255);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  std::vector<ZTMemBlockPtr> epochs[2];
  const size_t firstCount = data[0];
  size_t at = 1;
  while (at + 2 <= size) {
    const size_t length = size_t{data[at]} << 8 | data[at + 1];
    at += 2;
    if (length > size - at) break;
    auto& epoch = epochs[0].size() < firstCount ? epochs[0] : epochs[1];
    epoch.push_back(std::make_shared<ZTMemBlock>(data + at, static_cast<uint32_t>(length)));
    at += length;
  }
  ZTMutex lock(u"CViewPlugin");
  Canvas canvas;
  canvas.limit = static_cast<uint32_t>(size);
  CViewDecompressor decompressor(&lock, &canvas);
  CViewReceiver receiver(&decompressor, 15);
  for (const auto& packets : epochs) {
    (void)receiver.handlePackets(packets);
    checkDisplay(receiver);
    if (receiver.tileCount() > 0 && receiver.hasDisplayInfo()) {
      const ZTRect& t = receiver.tileRect();
      check(t.left >= 0 && t.top >= 0 && t.right <= int32_t(receiver.display().width) &&
            t.bottom <= int32_t(receiver.display().height));
    }
  }
  return 0;
}
