/*
 * Turns a presenter's compressed tiles into pixels on the canvas, one epoch at a time. A
 * compression mode and a display change must come before the first tile, because decoding needs
 * both a codec and a canvas image. Within an epoch, dirty_ carries the state: beginEpoch empties
 * it, decoded tiles widen it, and endEpoch passes it on. Failures come back as results stamped
 * with their place, while answers from the transform layer, thumbnail cache and codec
 * configuration are dropped.
 */
#include "screenshare/viewer/CViewDecompressor.h"

#include "capture/thumbnail/ZTScreenThumbnailCache.h"
#include "codecs/mpc/ZTImageCodecMPC.h"
#include "codecs/smpc/ZTImageDecompressorSMPC.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTMemReader.h"
#include "screenshare/channels/ChannelLog.h"
#include "screenshare/viewer/ZTTransformLayer.h"

namespace {
const char16_t* trueFalse(bool b) { return b ? u"true" : u"false"; }
}  // namespace

CViewDecompressor::CViewDecompressor(ZTMutex* layerLock, IViewCanvasLayer* nextLayer)
    : lock_(layerLock), next_(nextLayer) {}

CViewDecompressor::~CViewDecompressor() = default;

ZTResult CViewDecompressor::setCompressionMode(int32_t mode) {
  mode_ = mode;
  std::shared_ptr<ZTImageDecompressor> made;
  if (mode == 0 || mode == 1) {
    made = std::make_shared<ZTImageDecompressorMPC>();
  } else if (mode == 3) {
    made = std::make_shared<ZTImageDecompressorSMPC>();
  } else {
    ztLog(ZTLogLevel::eError, nullptr, channels::kLogCategory, u"%s ### UNKNOWN compression type [%d] ###",
          u"CViewDecompressor::setCompressionMode()", mode);
    return ztErrorAt(ZTError::eBadFormat, ZT_HERE);
  }
  if (!made) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  // The member is replaced only once the new codec exists, so an unknown mode returns above with
  // the previous codec still in place.
  codec_ = std::move(made);
  return ZTError::eNoError;
}

ZTResult CViewDecompressor::handleDisplaySettings(const ZTDisplaySettings* settings) {
  if (!settings) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ztLog(ZTLogLevel::eDebug, nullptr, channels::kLogCategory, u"%s -- size[%d,%d] bpp[%d]",
        u"CViewDecompressor::handleDisplaySettings()", settings->rect.width(), settings->rect.height(),
        settings->bitsPerPixel);
  bitsPerPixel_ = settings->bitsPerPixel;
  colorInfo_ = settings->colorInfo;
  displayRects_ = settings->displayRects;
  if (!next_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  ZTGuard<ZTMutex> guard(lock_);
  // The canvas goes first: the transform layer and the thumbnail cache hear of the new display
  // only after the canvas has accepted it.
  ZTResult r = next_->handleDisplaySettings(*settings);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (transform_) {
    (void)transform_->setFocusRects(displayRects_, true, false);
    (void)transform_->setUseFocusRect(-1, useFocusRect_, constrainScrolling_, true);
  }
  if (auto frames = frames_.lock()) (void)frames->setSourceSize(settings->rect.width(), settings->rect.height());
  return ZTError::eNoError;
}

ZTResult CViewDecompressor::applyCompressionSettings(const ZTContainer& options) {
  if (!codec_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  bool changed = false;
  (void)codec_->updateConfiguration(&options, changed);
  return ZTError::eNoError;
}

ZTResult CViewDecompressor::beginEpoch() {
  dirty_ = ZTRect{};
  return ZTError::eNoError;
}

ZTResult CViewDecompressor::decodeTile(const ZTRect& tileRect, ZTMemReader& reader) {
  ZTGuard<ZTMutex> guard(lock_);
  // The image is fetched again for each tile, under the lock, since a display change may have
  // given the canvas another one.
  std::shared_ptr<ZTImage> image = next_ ? next_->getImage() : nullptr;
  if (!image) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  if (!codec_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  ZTResult r;
  std::shared_ptr<ZTImage> tile = ZTSubImage::make(image, tileRect, &r);
  if (!tile) return ztResultAt(r.isError() ? r : ZTResult(ZTError::eNoMemory), ZT_HERE);
  r = codec_->decompress(reader, tile);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // Only tiles that decoded count. Tiles 0,0-64,64 and 64,0-128,64 leave 0,0-128,64 here.
  dirty_.unionWith(tileRect);
  return ZTError::eNoError;
}

ZTResult CViewDecompressor::endEpoch() {
  // An epoch without tiles is a success that neither notifies the canvas nor uses up a frame
  // number.
  if (dirty_.isEmpty()) return ZTError::eNoError;
  if (!next_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  ZTGuard<ZTMutex> guard(lock_);
  ZTResult r = next_->handleScreenUpdate(dirty_);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  auto frames = frames_.lock();
  if (frames && frames->isActive()) {
    std::shared_ptr<ZTImage> image = next_->getImage();
    if (!image) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
    (void)frames->createThumbnail(frameCount_, image, dirty_);
    // Numbers start at 0 and advance only for frames offered to an active cache, so time spent
    // inactive leaves no gap in them.
    ++frameCount_;
  }
  return ZTError::eNoError;
}

void CViewDecompressor::setFocusRectFlags(bool useFocusRect, bool constrainScrolling) {
  ztLog(ZTLogLevel::eInfo, nullptr, channels::kLogCategory,
        u"_bUseFocusRect was %s now %s, _bConstrainScrolling was %s, now %s", trueFalse(useFocusRect_),
        trueFalse(useFocusRect), trueFalse(constrainScrolling_), trueFalse(constrainScrolling));
  useFocusRect_ = useFocusRect;
  constrainScrolling_ = constrainScrolling;
  if (!useFocusRect_) {
    // Letting go here means that switching use on again has no effect on the layer until
    // setTransformLayer has supplied it once more.
    transform_.reset();
  } else if (transform_ && !displayRects_.empty()) {
    (void)transform_->setFocusRects(displayRects_, true, false);
  }
}

ZTResult CViewDecompressor::putCursor(const ViewCursorUpdate& update) {
  if (!next_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  ZTGuard<ZTMutex> guard(lock_);
  return next_->handleCursorPosition(update);
}
