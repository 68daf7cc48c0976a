/*
 * Collects ranges of bytes for one gathered write and copies them together only when plain memory
 * is needed. reset() starts a round in pieced mode, the add calls fill it, piecesFrom() serves the
 * sending, and spend() or flatten() ends it. While pieced, total_ is the size; after flatten() the
 * base block's own size and bytes count.
 */
#include "comm/io/stack/GatherBlock.h"

#include <cstring>
#include <new>

#include "runtime/core/HotPath.h"

namespace comm::io::stack {

ZTResultCode GatherBlock::resize(uint32_t count) {
  const ZTResultCode code = flatten();
  return code != ZTError::eNoError ? code : ZTMemBlock::resize(count);
}

ZTResultCode GatherBlock::resizeForOverwrite(uint32_t count) {
  const ZTResultCode code = flatten();
  return code != ZTError::eNoError ? code : ZTMemBlock::resizeForOverwrite(count);
}

TVQ_HOT_PATH ZTResultCode GatherBlock::reset(uint32_t ownBytes) {
  pieces_.clear();
  kept_.clear();
  total_ = 0;
  lastOwn_ = false;
  pieced_ = true;
  // Flattened bytes of an earlier use are not needed any more.
  if (ZTMemBlock::size() != 0 && ZTMemBlock::resizeForOverwrite(0) != ZTError::eNoError) return ZTError::eNoMemory;
  try {
    if (own_.size() < ownBytes) own_.resize(ownBytes);
  } catch (const std::bad_alloc&) {
    return ZTError::eNoMemory;
  }
  return ZTError::eNoError;
}

TVQ_HOT_PATH bool GatherBlock::reserve(size_t pieces, size_t blocks) {
  try {
    pieces_.reserve(pieces_.size() + pieces);
    kept_.reserve(kept_.size() + blocks);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

TVQ_HOT_PATH const GatherBlock::Piece* GatherBlock::piecesFrom(uint32_t offset, std::vector<Piece>& scratch,
                                                               uint32_t& count) const {
  // For pieces of 8 and 100 bytes and offset 30, the first is skipped, leaving 22, and the result
  // is one piece of 78 bytes starting 22 into the second. At offset 8 the stored pieces are
  // returned directly, without using scratch.
  size_t first = 0;
  while (first < pieces_.size() && offset >= pieces_[first].size) offset -= static_cast<uint32_t>(pieces_[first++].size);
  count = static_cast<uint32_t>(pieces_.size() - first);
  if (offset == 0) return pieces_.data() + first;
  // The rest of a piece a short write stopped in, then the pieces after it.
  scratch.assign(pieces_.begin() + static_cast<std::ptrdiff_t>(first), pieces_.end());
  scratch.front() = {static_cast<const uint8_t*>(scratch.front().data) + offset, scratch.front().size - offset};
  return scratch.data();
}

ZTResultCode GatherBlock::flatten() {
  if (!pieced_) return ZTError::eNoError;
  // The qualified call bypasses the override, which would call flatten() again. If it fails, the
  // pieces are still in place.
  if (ZTMemBlock::resizeForOverwrite(total_) != ZTError::eNoError) return ZTError::eNoMemory;
  uint8_t* at = data();
  for (const Piece& piece : pieces_) {
    if (piece.size > 0) std::memcpy(at, piece.data, piece.size);
    at += piece.size;
  }
  pieced_ = false;
  pieces_.clear();
  kept_.clear();
  return ZTError::eNoError;
}

TVQ_HOT_PATH void GatherBlock::spend() {
  pieces_.clear();
  kept_.clear();
  total_ = 0;
  lastOwn_ = false;
}

}  // namespace comm::io::stack
