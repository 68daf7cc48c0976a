#include "capture/tiles/ZTTiledImageEx.h"

#include <algorithm>
#include <atomic>

#include "capture/image/ZTDrawingWin32.h"
#include "capture/image/ZTImageUtils.h"
#include "capture/quantize/ZTQuantizer.h"
#include "runtime/core/ZTLog.h"

namespace {

std::atomic<int32_t> gTileDumps{0};
std::atomic<int32_t> gFlattenDumps{0};

void dumpRegion(const char16_t* title, const ZTRegion& region) {
  std::vector<ZTRect> rects;
  region.getRects(rects);
  ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"[%s] size[%d]", title, static_cast<int32_t>(rects.size()));
  for (const ZTRect& r : rects) ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s", r.toString().c_str());
}

}  // namespace

ZTResult ZTTiledImageEx::setDisplayInfo(const std::shared_ptr<ZTDisplayInfo>& info) {
  if (!info || !info->colorInfo || info->rect.isEmpty()) return ZTError::ePreconditionFailed;
  colorInfo_ = info->colorInfo;
  imageSize_ = info->rect.getSize();
  bounds_ = {0, 0, imageSize_.width, imageSize_.height};
  columns_ = (imageSize_.width - 1) / tileWidth_ + 1;
  return createTile_(trueColor_ ? 32 : colorInfo_->bitsPerPixel);
}

ZTResult ZTTiledImageEx::createTile_(int32_t bits) {
  if (tile_ && tile_->getWidth() == tileWidth_ && tile_->getHeight() == tileHeight_ && tile_->getBitsPerPixel() == bits) {
    return ZTError::eNoError;
  }
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s creating new tile: size%s bpp[%d]", u"ZTTiledImageEx::createTile_()",
        ZTSize{tileWidth_, tileHeight_}.toString().c_str(), bits);
  tile_ = ZTImageUtils::createImage({tileWidth_, tileHeight_}, bits, trueColor_ ? nullptr : colorInfo_);
  return tile_ ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
}

ZTResult ZTTiledImageEx::beginTiling(const std::shared_ptr<ZTScreenChangeInfo>& change, bool copyFirstLayer) {
  tiles_.clear();
  count_ = total_ = 0;
  const char16_t* where = u"ZTTiledImageEx::beginTiling()";
  if (!change) return ZTError::ePreconditionFailed;
  if (!change->region) return ZTResult(ZTError::eBadParameter, u"%s -- updateRgn is NULL", where);
  if (change->region->isEmpty()) return ZTError::eEnd;
  if (change->layers.empty()) {
    return ZTResult(ZTError::eBadParameter, u"%s -- invalid layerList size [%u]", where, 0u);
  }
  change_ = change;
  copyFirstLayer_ = copyFirstLayer;
  std::vector<ZTRect> rects;
  change->region->getRects(rects);
  for (ZTRect r : rects) {
    r.intersectWith(bounds_);
    if (r.isEmpty()) continue;
    for (int32_t row = r.top / tileHeight_; row <= (r.bottom - 1) / tileHeight_; ++row) {
      for (int32_t col = r.left / tileWidth_; col <= (r.right - 1) / tileWidth_; ++col) {
        const ZTRect t{col * tileWidth_, row * tileHeight_, std::min(imageSize_.width, (col + 1) * tileWidth_),
                       std::min(imageSize_.height, row * tileHeight_ + tileHeight_)};
        const int32_t index = col + row * columns_;
        tiles_.emplace(index, Tile{t, col, row, index});
      }
    }
  }
  total_ = static_cast<int32_t>(tiles_.size());
  position_ = tiles_.begin();
  return ZTError::eNoError;
}

ZTResult ZTTiledImageEx::place(const ZTScreenChangeInfo::Layer& layer, const ZTRect& src, const ZTRect& dst) {
  if (trueColor_ || (layer.image->getBitsPerPixel() == 32 && tile_->getBitsPerPixel() == 32)) {
    return ZTImageConverter::convertTo32Bit(layer.image, src, tile_, {dst.left, dst.top});
  }
  return ZTImageUtils::copy(tile_.get(), dst, layer.image.get(), src);
}

ZTResult ZTTiledImageEx::composeTile(const Tile& tile, ZTRegion& remaining, std::shared_ptr<ZTImage>& out,
                                     bool& touched) {
  bool firstCopy = true;
  for (const auto& layer : change_->layers) {
    ZTRegion work = remaining;
    work.intersect(layer.region);
    if (work.isEmpty()) continue;
    touched = true;
    const ZTRect origin = layer.rect;
    if (firstCopy && work.equals(remaining)) {
      ZTRect src = tile.rect;
      src.offset(-origin.left, -origin.top);
      const bool convert = trueColor_ && layer.image->getBitsPerPixel() != 32;
      if (copyFirstLayer_ || convert) {
        ZTResult r = place(layer, src, {0, 0, tile.rect.width(), tile.rect.height()});
        if (r.isError()) return ztResultAt(r, ZT_HERE);
        out = tile_;
      } else {
        out = ZTSubImage::make(layer.image, src);
        if (!out) return ZTError::eNoMemory;
      }
      remaining.subtract(work);
      return ZTError::eNoError;
    }
    if (firstCopy) {
      out = tile_;
      firstCopy = false;
    }
    std::vector<ZTRect> rects;
    work.getRects(rects);
    for (const ZTRect& w : rects) {
      ZTRect dst = w, src = w;
      dst.offset(-tile.rect.left, -tile.rect.top);
      src.offset(-origin.left, -origin.top);
      ZTResult r = place(layer, src, dst);
      if (r.isError()) r.logWarning();
    }
    remaining.subtract(work);
    if (remaining.isEmpty()) break;
  }
  return ZTError::eNoError;
}

ZTResult ZTTiledImageEx::getNextTile(ZTPoint& position, std::shared_ptr<ZTImage>& image, ZTRect& rect) {
  const char16_t* where = u"ZTTiledImageEx::getNextTile()";
  for (;;) {
    image.reset();
    position = {};
    rect = {};
    if (position_ == tiles_.end() || count_ >= total_) return ZTError::eEnd;
    const Tile tile = position_->second;
    ++position_;
    ++count_;
    position = {tile.column, tile.row};
    rect = tile.rect;
    ZTRegion remaining(tile.rect);
    if (remaining.isEmpty()) {
      return ZTResult(ZTError::eSomeError, u"%s -- failed to initialize region %s", where, tile.rect.toString().c_str());
    }
    bool touched = false;
    ZTResult r = composeTile(tile, remaining, image, touched);
    if (r.isError()) return r;
    if (image && image->getSize() != tile.rect.getSize()) {
      image = ZTSubImage::make(image, {0, 0, tile.rect.width(), tile.rect.height()});
      if (!image) return ZTError::eNoMemory;
    }
    if (remaining.isEmpty()) return ZTError::eNoError;
    if (!tolerateUncovered_) {
      if (gTileDumps.fetch_add(1) < 5) {
        ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s -- tile region not empty, layerList size = %u, bFirstCopy = %s",
              where, static_cast<uint32_t>(change_->layers.size()), touched ? u"false" : u"true");
        ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s tileRect = %s, tileIndex = %d", where,
              tile.rect.toString().c_str(), tile.index);
        dumpRegion(u"TileRegion NOT empty", remaining);
        dumpRegion(u"Original Update Region", *change_->region);
      }
      return ZTError::eUnexpected;
    }
    if (!touched) continue;
    remaining.offset(-tile.rect.left, -tile.rect.top);
    ZTDrawingWin32::fillRegion(tile_.get(), &remaining, 0);
    return ZTError::eNoError;
  }
}

ZTResult ZTTiledImageEx::flattenImage(std::vector<Piece>* pieces) {
  if (!pieces) return ZTError::eBadParameter;
  if (tiles_.empty() || !change_) return ZTError::eNotInitialized;
  ZTRegion remaining;
  for (const auto& entry : tiles_) remaining.unionRect(entry.second.rect);
  const ZTRect box = remaining.getBoundingRect();
  if (ZTRect::intersection(box, bounds_) != box && gFlattenDumps.fetch_add(1) < 5) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s -- boundingR not contained: %s --> %s",
          u"ZTTiledImageEx::flattenImage()", box.toString().c_str(), bounds_.toString().c_str());
  }
  for (const auto& layer : change_->layers) {
    ZTRegion work = remaining;
    work.intersect(layer.region);
    std::vector<ZTRect> rects;
    work.getRects(rects);
    for (const ZTRect& w : rects) {
      ZTRect src = ZTRect::intersection(w, bounds_);
      src.offset(-layer.rect.left, -layer.rect.top);
      auto view = ZTSubImage::make(layer.image, src);
      if (view) pieces->push_back({view, w.left, w.top});
    }
    remaining.subtract(work);
    if (remaining.isEmpty()) break;
  }
  if (!remaining.isEmpty() && !tolerateUncovered_ && gFlattenDumps.fetch_add(1) < 5) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s -- tile region not empty, layerList size = %u",
          u"ZTTiledImageEx::flattenImage()", static_cast<uint32_t>(change_->layers.size()));
    dumpRegion(u"TileRegion NOT empty", remaining);
    dumpRegion(u"Original Update Region", *change_->region);
  }
  return ZTError::eNoError;
}

ZTResult ZTTiledImageEx::endTiling() {
  change_.reset();
  tiles_.clear();
  position_ = tiles_.end();
  count_ = total_ = 0;
  return ZTError::eNoError;
}
