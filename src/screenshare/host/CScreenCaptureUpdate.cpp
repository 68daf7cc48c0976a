// The update step of the capture loop: display information, tiles, cursor, round-trip echo and
// epoch reference of one round, published as one epoch.
#include "codecs/hash/BrindleCrc.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTMemWriter.h"
#include "screenshare/channels/ChannelLog.h"
#include "screenshare/host/CScreenCaptureThread.h"
#include "screenshare/host/ScreenSharingPackets.h"

namespace {

constexpr const char16_t* kUpdateCategory = channels::kLogCategory;

}  // namespace

ZTResult CScreenCaptureThread::update_(const std::shared_ptr<ZTDisplayInfo>& display,
                                       const std::shared_ptr<ZTScreenChangeInfo>& change,
                                       const std::shared_ptr<ZTCursorInfoWin32>& cursor) {
  if (!root_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  Round round;
  if (display) {
    ZTResult r = sendDisplayInfo(*display, round);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  bool send = change != nullptr;
  bool ask = false;
  {
    ZTGuard<ZTMutex> guard(&updateMutex_);
    ask = alwaysAsk_;
  }
  if (send && ask) send = askBeforeSending_();
  if (send) {
    ZTResult r = tileLoop_(change, round);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    if (stop_) return ZTError::eNoError;
  }
  if (cursor) cursorPackets_(*cursor, round);
  if (stop_) return ZTError::eNoError;
  if (send) roundTripPacket_(round);
  if (display || send || cursor) epochReference_(send, round);
  if (round.added.empty() && round.removed.empty()) return ZTError::eNoError;
  return publish_(round);
}

bool CScreenCaptureThread::askBeforeSending_() {
  ZTGuard<ZTMutex> guard(&appShrMutex_);
  answer_ = false;
  if (owner_) owner_->notifyRequestToTestScreenRectForIntruder();
  appShrEvent_.reset();
  const bool stopping = stop_;
  guard.unlock();
  if (!stopping) appShrEvent_.wait(kAskTimeoutMs);
  guard.lock();
  const bool answer = answer_;
  const bool send = answer && previousAnswer_;
  if (answer && !previousAnswer_) watcher_->requestHardUpdate(true);
  previousAnswer_ = answer;
  return send;
}

ZTResult CScreenCaptureThread::publish_(Round& round) {
  ZTResult r = factory_.destroyReleasedPackets();
  if (!r.isError()) r = factory_.commitPackets();
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  comm::mcapi::IdSet added;
  for (const Handle& handle : round.added)
    if (!PacketFactory::isPending(handle)) added.insert(static_cast<int32_t>(handle->id()));
  int32_t epoch = 0;
  r = root_->send(round.removed, added, epoch);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  lastEpoch_ = epoch;
  if (!interactionAnnounced_) {
    interactionAnnounced_ = true;
    ZTResult n = session_->notifyValidInteraction(u"ScreenSharing");
    if (n.isError()) n.logWarning(u"CScreenCaptureThread: notifyValidInteraction");
  }
  return ZTError::eNoError;
}

void CScreenCaptureThread::replace_(Handle& slot, const Handle& handle, Round& round) {
  if (!PacketFactory::isPending(slot)) round.removed.insert(static_cast<int32_t>(slot->id()));
  slot = handle;
  round.added.push_back(handle);
}

void CScreenCaptureThread::replace_(Handle& slot, const std::shared_ptr<ZTByteBuffer>& packet, Round& round) {
  if (packet) replace_(slot, factory_.createPacket(packet), round);
}

void CScreenCaptureThread::emptyTiles_(Round* round) {
  for (auto& row : grid_) {
    for (Handle& cell : row) {
      if (round && !PacketFactory::isPending(cell)) round->removed.insert(static_cast<int32_t>(cell->id()));
      cell.reset();
    }
  }
}

ZTResult CScreenCaptureThread::sendDisplayInfo(const ZTDisplayInfo& display, Round& round) {
  if (!session_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  bitsPerPixel_ = display.bitsPerPixel;
  const int32_t width = std::abs(display.rect.right - display.rect.left);
  const int32_t height = std::abs(display.rect.bottom - display.rect.top);
  ztLog(ZTLogLevel::eInfo, nullptr, kUpdateCategory,
        u"CScreenCaptureThread::sendDisplayInfo: width: %d; height: %d; bits/pixel %d; rects %lu compression mode %d; "
        u"tile height %d; tile width %d",
        width, height, bitsPerPixel_, static_cast<unsigned long>(display.monitors.size()), currentMode_, kTileHeight,
        kTileWidth);
  std::shared_ptr<ZTByteBuffer> packet;
  ZTResult r = screenpackets::writeDisplayInfo(display, currentMode_, kTileWidth, kTileHeight, packet);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (compressor_) {
    ZTContainer settings;
    settings.setBool(u"usePersistentMemory", true);
    settings.setInt32(u"persistentMemorySize", kTileWidth * kTileHeight * 4);
    bool changed = false;
    compressor_->updateConfiguration(&settings, changed);
  }
  replace_(slots_[eDisplaySlot], packet, round);
  emptyTiles_(&round);
  cache_.clear();
  if (width != displayWidth_ || height != displayHeight_) {
    displayWidth_ = width;
    displayHeight_ = height;
    const int32_t columns = (width + kTileWidth - 1) / kTileWidth, rows = (height + kTileHeight - 1) / kTileHeight;
    grid_.assign(static_cast<size_t>(rows), std::vector<Handle>(static_cast<size_t>(columns)));
    cache_.rebuild(rows, columns, positionCacheSize_, sharedCacheSize_);
  }
  return ZTError::eNoError;
}

ZTResult CScreenCaptureThread::tileLoop_(const std::shared_ptr<ZTScreenChangeInfo>& change, Round& round) {
  if (!compressor_ || !session_ || displayWidth_ == 0 || displayHeight_ == 0)
    return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (tiled_.beginTiling(change, false).isError()) {
    tiled_.endTiling();
    return ZTError::eNoError;
  }
  if ((effectiveMode_ == 1 || effectiveMode_ == 3) && bitsPerPixel_ > 8) {
    std::vector<ZTTiledImageEx::Piece> pieces;
    if (!tiled_.flattenImage(&pieces).isError()) {
      compressor_->resetSyntheticColors();
      for (const auto& piece : pieces) compressor_->calculateSyntheticColors(piece.image);
    }
  }
  ZTResult failure = ZTError::eNoError;
  while (!stop_) {
    ZTPoint position;
    std::shared_ptr<ZTImage> tile;
    ZTRect rect;
    ZTResult r = tiled_.getNextTile(position, tile, rect);
    const ZTResultCode code = r.getCode();
    if (code == ZTError::eEnd || !tile) break;
    if (code == ZTError::eExists || code == ZTError::eUnexpected || code == ZTError::eNoMemory) continue;
    r = processTile_(tile, rect, round);
    if (r.isError()) {
      failure = r;
      break;
    }
  }
  ZTResult r = tiled_.endTiling();
  if (failure.isError()) return ztResultAt(failure, ZT_HERE);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult CScreenCaptureThread::processTile_(const std::shared_ptr<ZTImage>& tile, const ZTRect& rect, Round& round) {
  ++tiles_;
  const uint64_t start = ZTClock::microseconds();
  const int32_t column = rect.left / kTileWidth, row = rect.top / kTileHeight;
  if (row < 0 || column < 0 || static_cast<size_t>(row) >= grid_.size() ||
      static_cast<size_t>(column) >= grid_[static_cast<size_t>(row)].size() ||
      column > static_cast<int32_t>(screenpackets::kMaxTileIndex) ||
      row > static_cast<int32_t>(screenpackets::kMaxTileIndex)) {
    // A tile outside the grid, or past the byte its column and row travel in, would land on
    // another tile's cell: refused, the round goes on.
    ztLog(ZTLogLevel::eWarning, nullptr, kUpdateCategory, u"CScreenCaptureThread: tile %d,%d outside the grid", column, row);
    return ZTError::eNoError;
  }
  Handle& cell = grid_[static_cast<size_t>(row)][static_cast<size_t>(column)];
  uint32_t hash[2] = {};
  ZTResult r = BrindleCrc::tileHash(*tile, {0, 0, tile->getWidth(), tile->getHeight()}, hash);
  if (r.isError()) r.logWarning(u"CScreenCaptureThread: tile hash");
  const ZTTileKey key{column, row, hash[0], hash[1]};
  Handle cached = cache_.lookup(key);
  if (cached && cacheTiles_) {
    ++hits_;
    ++round.hits;
    if (cached != cell) replace_(cell, cached, round);
  } else {
    ++misses_;
    std::shared_ptr<ZTByteBuffer> packet;
    r = compressTile_(tile, column, row, packet);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    Handle handle = factory_.createPacket(packet);
    replace_(cell, handle, round);
    cache_.store(key, handle);
  }
  tileUs_ += ZTClock::microseconds() - start;
  return ZTError::eNoError;
}

ZTResult CScreenCaptureThread::compressTile_(const std::shared_ptr<ZTImage>& tile, int32_t column, int32_t row,
                                             std::shared_ptr<ZTByteBuffer>& packet) {
  const auto width = static_cast<uint32_t>(tile->getWidth()), height = static_cast<uint32_t>(tile->getHeight());
  const uint32_t rowBytes = (static_cast<uint32_t>(tile->getBytesPerPixel()) * width + 3) & ~3u;
  packet = std::make_shared<ZTByteBuffer>(static_cast<int32_t>(rowBytes * height + 10));
  packet->appendUInt8(screenpackets::kTile);
  packet->appendUInt8(static_cast<uint8_t>(column));
  packet->appendUInt8(static_cast<uint8_t>(row));
  std::shared_ptr<ZTImage> source = tile;
  if (effectiveMode_ == 0) {
    const uint64_t start = ZTClock::microseconds();
    ZTResult r = quantizer_.convertTo8Bit(tile, {0, 0, tile->getWidth(), tile->getHeight()}, quantized_);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    source = quantized_;
    quantizeUs_ += ZTClock::microseconds() - start;
    ++quantizations_;
  }
  const uint64_t start = ZTClock::microseconds();
  ZTMemWriter writer(std::static_pointer_cast<ZTMemBlock>(packet));
  ZTResult r = writer.setPosition(3);
  if (!r.isError()) r = compressor_->compress(source, width, height, writer);
  compressUs_ += ZTClock::microseconds() - start;
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  packet->resize(writer.position());
  return ZTError::eNoError;
}

void CScreenCaptureThread::cursorPackets_(const ZTCursorInfoWin32& cursor, Round& round) {
  std::shared_ptr<ZTByteBuffer> packet;
  if (!screenpackets::writeCursorPosition(cursor.x, cursor.y, cursor.flags, packet).isError())
    replace_(slots_[eCursorPositionSlot], packet, round);
  if (cursor.shape && cursor.shape->size() != 0 &&
      !screenpackets::writeCursorShape(*cursor.shape, packet).isError())
    replace_(slots_[eCursorShapeSlot], packet, round);
}

void CScreenCaptureThread::roundTripPacket_(Round& round) {
  std::map<int32_t, int64_t> copy;
  {
    ZTGuard<ZTMutex> guard(&updateMutex_);
    if (!roundTripChanged_) return;
    roundTripChanged_ = false;
    copy = roundTrips_;
  }
  std::shared_ptr<ZTByteBuffer> packet;
  if (!screenpackets::writeRoundTripEcho(copy, packet).isError()) replace_(slots_[eRoundTripSlot], packet, round);
}

void CScreenCaptureThread::epochReference_(bool send, Round& round) {
  thumbnailPending_ = false;
  const size_t n = round.added.size();
  const bool trivial = n <= 2 && n == static_cast<size_t>(round.hits);
  if (!previousWasMinusOne_ && (!send || trivial)) return;
  uint32_t value = 0;
  if (send && !trivial) {
    value = screenpackets::kSubstantialEpoch;
    previousWasMinusOne_ = true;
    thumbnailPending_ = true;
  } else {
    value = static_cast<uint32_t>(lastEpoch_);
    previousWasMinusOne_ = false;
  }
  std::shared_ptr<ZTByteBuffer> packet;
  if (!screenpackets::writeEpochReference(value, packet).isError()) replace_(slots_[eEpochSlot], packet, round);
}

ZTResult CScreenCaptureThread::thumbnailStep_(const std::shared_ptr<ZTScreenChangeInfo>& change) {
  auto thumbnails = thumbnails_.lock();
  if (!thumbnails || !thumbnails->isActive() || !change || !change->screenImage || !change->region) {
    return ZTError::eNoError;
  }
  const ZTRect changed = change->region->getBoundingRect();
  if (changed.isEmpty()) return ZTError::eNoError;
  ZTResult r = thumbnails->createThumbnail(lastEpoch_, change->screenImage, changed);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}
